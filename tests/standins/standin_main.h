#pragma once

// The entry point of a stand-in: the arguments as UTF-8 on every system.
// On Windows the narrow argv is in the ANSI code page, which cannot hold
// every file name, so the stand-ins start from the wide one there.
#include <filesystem>

#include "tests/standins/invocation.h"

#ifdef _WIN32
#define BACKUP_STANDIN_MAIN(tool, work)                                                      \
  int wmain(int argc, wchar_t** argv) {                                                      \
    ::backup::standins::Arguments arguments;                                                 \
    for (int i = 1; i < argc; ++i) {                                                         \
      arguments.push_back(::backup::standins::Utf8FromPath(std::filesystem::path(argv[i]))); \
    }                                                                                        \
    return ::backup::standins::RunStandin(tool, arguments, work);                            \
  }
#else
#define BACKUP_STANDIN_MAIN(tool, work)                                    \
  int main(int argc, char** argv) {                                        \
    return ::backup::standins::RunStandin(                                 \
        tool, ::backup::standins::Arguments(argv + 1, argv + argc), work); \
  }
#endif
