#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace backup::testing {

// The RunCommand tests start this test program itself as the child, with
// the variable kChildRole naming what it is to do; it then reports what it
// got into the file that kChildReport names, so that the arguments stay
// exactly the ones under test. The report is written under another name and
// moved into place, so a test waiting for it never reads half of it. Texts
// are reported in UTF-8, each followed by a NUL.
//
// Roles: "exit" (with the status given), "argv" (every argument as the C
// runtime gives it), "env" (every entry of each variable named, so that a
// variable given twice shows twice), "stdin" (what it reads), "await" (the
// file named appearing: "done" or "timeout"), "chatter" (writes ChatterText
// of the three arguments, then reports "written"), "echo" (writes its input
// back on its output as it reads it), "output-lines" (writes each argument
// with WriteOutputLine of the system's platform), "leave-running" (starts this program
// in the role "await" for the file named, with its own standard handles,
// and ends at once), "leave-printing" (starts this program in the role
// "print" for the file and the mode named, with its own standard handles;
// once that reports "printing", writes kLeavingPrinterText and ends with the
// status given), "print" (writes into its output for as long as the file
// named exists and the output takes it: in the mode "lines" kPrinterLine
// every 10 ms, in the mode "flood" as much as the output takes; reports
// "printing" after its first write and removes the report at its end); on
// POSIX "signal" (raised), "fds" (its open descriptors) and "session" ("own"
// or "shared"); on Windows "argv-shell32" (the arguments as
// CommandLineToArgvW reads them) and "handles" (what its standard handles
// are, and whether the handle of the number given is open in it and is the
// event of the name given).
inline constexpr const char* kChildRole = "BACKUP_TEST_CHILD_ROLE";
inline constexpr const char* kChildReport = "BACKUP_TEST_CHILD_REPORT";

// What "leave-printing" writes before it ends, and the line its printer
// writes over and over.
inline constexpr const char* kLeavingPrinterText = "leaving a printer behind\n";
inline constexpr const char* kPrinterLine = "tick\n";

// The first argument of every child: should the role not reach it, the child
// runs no test rather than every test once more.
inline constexpr const char* kChildFilter = "--gtest_filter=-*";

// The command that starts `program` (this test program) in `role`, reporting
// into `report`, with `arguments` after kChildFilter.
Command ChildCommand(const std::string& program, const std::string& role, const std::string& report,
                     std::vector<std::string> arguments = {});

// What "chatter" writes for `errorBytes`, `outputBytes` and `last`, as
// RunCommand gives it back: `errorBytes` digits on standard error, then the
// first `outputBytes` of Letters and `last` on standard output (on Windows
// in the OEM code page).
std::string ChatterText(std::size_t errorBytes, std::size_t outputBytes, const std::string& last);

// Whether this process was started as a child; the test program's main then
// plays the role instead of running tests.
bool IsChild();

// Plays the role; the result is the process's exit status.
#ifdef _WIN32
int PlayChildRole(int argc, wchar_t** argv);
#else
int PlayChildRole(int argc, char** argv);
#endif

}  // namespace backup::testing
