#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
};

// A test server from tests/servers, started in the background for the life
// of the object; it listens on loopback at `port` and keeps what it receives
// in its spool folder.
class TestServer {
 public:
  TestServer(const std::string& script, int port, const std::filesystem::path& folder,
             const std::vector<std::string>& arguments = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const std::filesystem::path& spool() const { return spool_; }
  // Waits until the spool holds `name`, for at most `seconds`.
  bool WaitFor(const std::string& name, int seconds) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path spool_;
};

// Reads a whole file; empty when it is not there.
std::string ReadFile(const std::filesystem::path& path);

// Runs a shell command line (test tooling only: unzip, zip) and gives its
// exit status.
int Shell(const std::string& commandLine);

// Quotes a text for the POSIX shell.
std::string ShellQuoted(const std::string& text);

// Today's abbreviated weekday in the C locale, as the program names it then.
std::string TodayInCLocale();

}  // namespace backup::testing
