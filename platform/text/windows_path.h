#pragma once

#include <string_view>

#include "platform/text/ascii.h"

namespace backup {

// Whether a Windows path begins with a drive, "X:" (an ASCII letter and a
// colon), in any character type. What follows is not looked at: "X:\a" is
// from the drive's top, "X:a" from the drive's current folder.
template <typename Char>
constexpr bool StartsWithDrive(std::basic_string_view<Char> path) {
  return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == Char(':');
}

// The name of the file that a Windows path ends in: what follows its last
// separator ("\\" or "/", which Windows reads alike), or its drive
// ("D:Sales_Mon.zip" names a file in the current folder of drive D:).
constexpr std::string_view WindowsFileName(std::string_view path) {
  if (StartsWithDrive(path)) path.remove_prefix(2);
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace backup
