#pragma once

#include <string>
#include <string_view>

namespace backup {

// Case conversion for comparing a setting with the plain ASCII words the
// program knows ("Y", "yes", "true"). No letter outside ASCII folds onto an
// ASCII letter of those words in any locale, so ASCII folding decides every
// such comparison exactly as the user's locale would.
std::string AsciiLowerCase(std::string_view text);
std::string AsciiUpperCase(std::string_view text);

}  // namespace backup
