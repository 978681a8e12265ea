#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace backup {

// The bytes in base64 (RFC 4648), padded with "=", on one line.
std::string Base64(std::string_view bytes);

// UTF-8 text as RFC 2047 encoded-words ("=?UTF-8?B?...?="), each holding
// whole characters, so that a reader can decode every word on its own, and
// at most 64 characters long, so that a word fits the 76-character line
// RFC 2047 allows even after a field name such as "Subject: ". Empty text
// gives no words.
std::vector<std::string> EncodedWords(std::string_view text);

// UTF-8 text as the value of an RFC 2231 extended parameter
// ("UTF-8''%C3%89t%C3%A9.zip"): every byte but letters, digits and
// "!#$&+-.^_`|~" written as "%" and two upper-case hex digits.
std::string ExtendedParameterValue(std::string_view text);

}  // namespace backup
