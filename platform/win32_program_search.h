#pragma once

#include <string>
#include <string_view>

namespace backup {

// Looks a bare program name up in the folders of `searchPath` (a PATH value,
// ";" separated, an entry possibly in double quotes); the first match wins.
// A name without an extension gets ".exe"; PATHEXT plays no part, as only
// programs, never scripts, are started directly. A match is an existing
// entry that is not a folder. Empty and relative entries (".", "bin",
// "\tools" on whatever drive is current, "C:tools") are skipped rather than
// taken from the current folder: an unattended program must never start
// whatever lies in the folder it was started in. Gives the full path, or
// an empty text when nothing was found.
std::wstring FindProgramOnSearchPath(std::wstring_view name, std::wstring_view searchPath);

// This process's PATH; empty when it is not set.
std::wstring ProcessSearchPath();

}  // namespace backup
