#pragma once

// Running the stand-ins and Info-ZIP from tests, through the POSIX shell
// (std::system), in a temporary folder of their own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/test_folders.h"
#include "tests/support/test_servers.h"

namespace backup::standins::testing {

// The shared test helpers: a fresh folder for one test, and quoting for the
// POSIX shell.
using backup::testing::ShellQuoted;
using backup::testing::TempFolder;

struct StandinRun {
  StandinRun(std::string programName, std::vector<std::string> programArguments,
             std::vector<std::pair<std::string, std::string>> variables = {})
      : program(std::move(programName)),
        arguments(std::move(programArguments)),
        environment(std::move(variables)) {}

  std::string program;  // "sqlcmd", "powershell" or "WinRAR.exe"; or a program's path
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> unset;  // variables removed from the inherited environment
  // Standard input, from this file; from the null device when empty.
  std::filesystem::path input;
  // Shell words that start the program, such as "flock -x <file>".
  std::string launcher;
};

// The exit status; 128 + the signal's number when the program was killed,
// as the shell reports it.
int Launch(const StandinRun& run);
// Runs a shell command line with its output discarded; same status rules.
int RunShell(const std::string& command);

// The stand-in `program` in the stand-ins' folder; a path is taken as it is.
std::filesystem::path StandinPath(std::string_view program);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view content);
// A file of `bytes` bytes that are not a short repeating pattern, so a
// misplaced chunk shows as a difference.
void WriteVariedFile(const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace backup::standins::testing
