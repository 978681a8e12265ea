#pragma once

#include <string>
#include <string_view>

namespace backup {

// Where a bare program name was found on a search path, or why not.
struct ProgramSearch {
  std::string path;  // empty when not found
  int error = 0;     // when not found: ENOENT, or EACCES if only non-executable files were there
};

// Looks `name` up in the folders of `searchPath` (a PATH value, ":"
// separated), first match wins. A match is a regular file (links followed)
// that may be executed. Empty entries are skipped rather than taken as the
// current folder, and so are relative entries ("." or "bin"): an unattended
// program must never start whatever lies in the folder it was started in.
ProgramSearch FindProgramOnPath(std::string_view name, std::string_view searchPath);

// The executable search path of this process: PATH, or the system's default
// path (confstr _CS_PATH, "/bin:/usr/bin") when PATH is not set at all, as
// the shell and execvp do.
std::string ProcessSearchPath();

}  // namespace backup
