#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_servers.h"

namespace backup::testing {

// One run of the built program in the sandbox it was built for. The drive
// root is laid out anew: D: holds the settings folder, the program is copied
// into its own folder (so that folder is the program folder), and the
// stand-ins that a test installs are the only programs on PATH.
class Sandbox {
 public:
  struct Result {
    int exitStatus = -1;
    std::string standardError;
  };

  Sandbox();

  // The POSIX path under the root of a Windows path text ("D:\x" -> root/d/x).
  std::filesystem::path Native(const std::string& windowsPath) const;

  void WriteMainSettings(const std::string& text) const;
  void WriteOptionalSettings(const std::string& text) const;
  // Writes a file, creating its folders.
  void WriteFile(const std::filesystem::path& path, const std::string& content) const;

  // Puts a stand-in ("sqlcmd", "powershell") on the program's PATH.
  void InstallOnPath(const std::string& standin) const;
  // Puts the system's real curl on the program's PATH.
  void InstallCurl() const;
  // Puts the WinRAR stand-in at a Windows path ("C:\Program Files\...").
  void InstallWinRar(const std::string& windowsPath) const;
  void InstallWinRarInProgramFolder() const;

  // Sets an environment variable for the program (and so for its children).
  void SetEnvironment(const std::string& name, const std::string& value);
  // Has the program started by a launcher, a shell command line (absolute
  // program path first) to which the program's path is appended, such as
  // "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups".
  void SetLauncher(const std::string& launcher) { launcher_ = launcher; }

  Result Run() const;

  // What a stand-in recorded of its call number `call` (from 1): its
  // arguments, and the variables of STANDIN_RECORD_ENV that it was given.
  std::vector<std::string> RecordedArguments(const std::string& tool, int call = 1) const;
  std::map<std::string, std::string> RecordedEnvironment(const std::string& tool,
                                                         int call = 1) const;
  int CallCount(const std::string& tool) const;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& programFolder() const { return programFolder_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path programFolder_;
  std::filesystem::path toolsFolder_;
  std::filesystem::path recordFolder_;
  std::filesystem::path workFolder_;
  std::map<std::string, std::string> environment_;
  std::string launcher_;
};

// Today's abbreviated weekday in the C locale, as the program names it then.
std::string TodayInCLocale();

}  // namespace backup::testing
