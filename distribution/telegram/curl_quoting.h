#pragma once

#include <string>
#include <string_view>

namespace backup {

// A file part of a curl form ("-F"): name=@"file". curl gives ";" and "," in
// a bare file name meanings of their own; inside double quotes, with "\" and
// '"' escaped by a backslash, any file name stands for itself.
std::string CurlFormFile(std::string_view field, std::string_view file);

// A value in a curl config file (read with "-K"): double-quoted, with "\",
// '"', tab, newline, carriage return and vertical tab escaped, the escapes
// curl's config reader undoes.
std::string CurlConfigQuoted(std::string_view value);

}  // namespace backup
