#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_servers.h"

namespace backup::testing {

// Whether the program under test is the Windows one, run under wine. The
// same tests then drive backup.exe and the stand-ins built for Windows: the
// drives D: to Y: of a wine prefix of the tests' own are folders of the
// sandbox, C: is the prefix's own (wine keeps its system there), and PATH is
// the prefix's system folders plus the stand-ins' folder.
#ifdef BACKUP_E2E_UNDER_WINE
inline constexpr bool kUnderWine = true;
#else
inline constexpr bool kUnderWine = false;
#endif

// One run of the built program in the sandbox it was built for. The drive
// root is laid out anew: D: holds the settings folder, the program is copied
// into its own folder (so that folder is the program folder), and the
// stand-ins that a test installs are the only programs on PATH.
class Sandbox {
 public:
  // A text the program handed to Windows, as wine shows it.
  struct WineText {
    std::string text;  // UTF-8, its line ends as written (CR LF)
    bool cut = false;  // wine shows only the first 300 or so characters
  };
  // A message box the program showed, as wine's relay shows the call.
  struct MessageBoxCall {
    WineText text;
    WineText title;
    unsigned long style = 0;
  };

  struct Result {
    int exitStatus = -1;
    // The program's own standard error, without wine's lines.
    std::string standardError;
    // Under wine, the event-log entries the program wrote, in order; always
    // empty on POSIX, which has no event log, and with WatchMessageBoxes.
    std::vector<WineText> eventLog;
    // Under wine with WatchMessageBoxes, the message boxes the program
    // showed, and its calls of ReportEventW and MessageBoxW in the order
    // made ("ReportEventW", "MessageBoxW").
    std::vector<MessageBoxCall> messageBoxes;
    std::vector<std::string> shownCalls;
    std::string standardOutput;  // RunCheck's; the backup writes none
  };

  Sandbox();

  // The POSIX path under the root of a Windows path text ("D:\x" -> root/d/x).
  std::filesystem::path Native(const std::string& windowsPath) const;
  // The text by which the program names that path to the programs it starts:
  // the POSIX path, or the Windows path itself under wine.
  std::string ToolPath(const std::string& windowsPath) const;

  void WriteMainSettings(const std::string& text) const;
  void WriteOptionalSettings(const std::string& text) const;
  // Writes a file, creating its folders.
  void WriteFile(const std::filesystem::path& path, const std::string& content) const;

  // Puts a stand-in ("sqlcmd", "powershell") on the program's PATH.
  void InstallOnPath(const std::string& standin) const;
  // Puts the system's real curl on the program's PATH (curl.exe for Windows
  // under wine).
  void InstallCurl() const;
  // Takes a program that InstallOnPath or InstallCurl put there off PATH.
  void RemoveFromPath(const std::string& tool) const;
  // Puts the WinRAR stand-in at a Windows path ("C:\Program Files\...").
  void InstallWinRar(const std::string& windowsPath) const;
  void InstallWinRarInProgramFolder() const;
  // Every stage's program where it is looked for: the sqlcmd and powershell
  // stand-ins on PATH, the WinRAR stand-in in its usual folder, and the real
  // curl unless a test installs its own.
  void InstallEveryTool(bool withCurl = true) const;
  // Puts the real PowerShell on the program's PATH in place of the stand-in,
  // where the tests have it (PowerShell 7 on Linux, with its environment:
  // see tests/support/real_powershell.h); under wine the stand-in, as the
  // Windows program cannot run a Linux one. It records nothing of its calls.
  void InstallPowerShell();
  // Whether InstallPowerShell gives the real one.
  static constexpr bool kRealPowerShell = !kUnderWine;
  // The folder of the stand-ins, as the program names it on its PATH.
  std::string ToolsOnPath() const;

  // Sets an environment variable for the program (and so for its children).
  void SetEnvironment(const std::string& name, const std::string& value);
  // The same for a variable that names a folder or file of the sandbox.
  void SetPathEnvironment(const std::string& name, const std::filesystem::path& path);
  // Has the program started by a launcher, a shell command line (absolute
  // program path first) to which the program's path is appended, such as
  // "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups".
  void SetLauncher(const std::string& launcher) { launcher_ = launcher; }

  // Under wine, has the next runs show their message boxes and their calls
  // of ReportEventW, instead of the event-log entries' texts. For a run
  // without tools: every program started would print the relay too.
  void WatchMessageBoxes();

  // Runs the program and waits for its end. A run that takes longer than
  // kEventWaitLimit is killed and ends with status 124.
  Result Run() const;
  // Runs the preflight program, copied beside the backup, with `arguments`;
  // its standard output is kept. Ended and killed as Run is.
  Result RunCheck(const std::vector<std::string>& arguments = {}) const;
  // Waits until no process of this sandbox's runs is left running `program`
  // ("curl", or curl.exe under wine): a process that the program started and
  // did not wait for, such as the upload, has then ended, and every request
  // it made has been answered or given up. A run's processes are those that
  // carry the sandbox's STANDIN_RECORD_DIR in their environment, which every
  // program hands on to its children. False when one still ran after
  // kEventWaitLimit.
  bool WaitForProgramToEnd(const std::string& program) const;
  // Under wine, ends the prefix's wineserver, so that the next run starts
  // one that sees the mounts this test process has made since; nothing
  // otherwise.
  void StopWineServer() const;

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
  std::filesystem::path ProgramFile(const std::string& name) const;
  Result RunProgram(const std::string& name, const std::vector<std::string>& arguments,
                    bool keepOutput) const;

  std::map<std::string, std::string> environment_;
  std::string launcher_;
  bool watchingBoxes_ = false;
};

// A UTF-8 text in the encoding the program reads settings files in: UTF-8
// itself, or under wine the ANSI code page of its English locale, 1252.
// Nothing when the text has a character that code page lacks.
std::optional<std::string> InSettingsEncoding(const std::string& utf8);

// Today's abbreviated weekday in the C locale, as the program names it then.
std::string TodayInCLocale();

}  // namespace backup::testing
