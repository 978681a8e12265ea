#include "tests/e2e/sandbox.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/text/utf8.h"
#include "tests/support/event_wait.h"
#include "tests/support/real_powershell.h"

namespace backup::testing {
namespace fs = std::filesystem;

namespace {

// How long one run may take before the test calls it hung: the longest
// wait for any event. A run pauses 2 s on purpose and the stand-ins copy
// tens of MiB; on a busy machine under wine that has taken a minute.
constexpr auto kRunTimeLimitSeconds = kEventWaitLimit.count();

std::vector<std::string> SplitAtNul(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return parts;
}

void CopyExecutable(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The Windows name of a POSIX path: wine's Z: drive is the root folder.
std::string WindowsName(const fs::path& path) {
  std::string name = "Z:" + path.string();
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// A wide string as wine's diagnostics show it (debugstr_w) at the start of
// `shown`: L"...", with \\n, \\r, \\t, \\" and \\\\ escaped and every other
// character outside printable ASCII as \\ and four hexadecimal digits of its
// UTF-16 unit; "..." after the closing quote when wine cut it. Gives the
// text in UTF-8 and removes what it read from `shown`; nothing for any
// other form.
std::optional<Sandbox::WineText> ReadWineText(std::string_view& shown) {
  if (!shown.starts_with("L\"")) return std::nullopt;
  std::u16string units;
  std::size_t i = 2;
  for (; i < shown.size() && shown[i] != '"'; ++i) {
    if (shown[i] != '\\') {
      units += static_cast<char16_t>(static_cast<unsigned char>(shown[i]));
      continue;
    }
    if (++i == shown.size()) return std::nullopt;
    switch (shown[i]) {
      case 'n':
        units += u'\n';
        break;
      case 'r':
        units += u'\r';
        break;
      case 't':
        units += u'\t';
        break;
      case '"':
        units += u'"';
        break;
      case '\\':
        units += u'\\';
        break;
      default:
        if (i + 4 > shown.size()) return std::nullopt;
        units += static_cast<char16_t>(std::stoul(std::string(shown.substr(i, 4)), nullptr, 16));
        i += 3;
    }
  }
  if (i == shown.size()) return std::nullopt;
  shown.remove_prefix(i + 1);
  Sandbox::WineText text;
  text.cut = shown.starts_with("...");
  if (text.cut) shown.remove_prefix(3);
  for (std::size_t u = 0; u < units.size(); ++u) {
    char32_t c = units[u];
    if (c >= 0xD800 && c < 0xDC00 && u + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++u] - 0xDC00);
    }
    AppendUtf8(text.text, c);
  }
  return text;
}

std::runtime_error UnknownForm(std::string_view what, std::string_view shown) {
  return std::runtime_error("wine shows " + std::string(what) +
                            " in an unknown form: " + std::string(shown.substr(0, 80)));
}

// A relayed call of MessageBoxW: "MessageBoxW(<owner>,<address> L"<text>",
// <address> L"<title>",<style>) ret=...".
Sandbox::MessageBoxCall ReadMessageBoxCall(std::string_view shown) {
  const std::string_view line = shown;
  Sandbox::MessageBoxCall box;
  const auto text = [&]() {
    const std::size_t at = shown.find(" L\"");
    if (at == std::string_view::npos) throw UnknownForm("a message box", line);
    shown.remove_prefix(at + 1);
    std::optional<Sandbox::WineText> read = ReadWineText(shown);
    if (!read) throw UnknownForm("a message box", line);
    return *read;
  };
  box.text = text();
  box.title = text();
  if (!shown.starts_with(",")) throw UnknownForm("a message box", line);
  box.style = std::stoul(std::string(shown.substr(1, shown.find(')') - 1)), nullptr, 16);
  return box;
}

// Takes wine's lines out of a program's standard error ("0024:err:..."; the
// program's own lines begin "Backup: " or with spaces), keeping the
// event-log entries of its "eventlog" channel and, from a relay of the
// program's calls, the message boxes and the calls that show the user
// something.
std::string WithoutWineLines(const std::string& standardError, bool relayed,
                             Sandbox::Result& result) {
  constexpr std::string_view kEntry = "err:eventlog:ReportEventW ";
  constexpr std::string_view kBox = "Call user32.MessageBoxW(";
  constexpr std::string_view kReport = "Call advapi32.ReportEventW(";
  std::string ownLines;
  std::size_t start = 0;
  while (start < standardError.size()) {
    std::size_t end = standardError.find('\n', start);
    end = end == std::string::npos ? standardError.size() : end + 1;
    std::string_view line(standardError.data() + start, end - start);
    start = end;
    const bool fromWine =
        line.size() > 5 && line[4] == ':' &&
        line.substr(0, 4).find_first_not_of("0123456789abcdef") == std::string_view::npos;
    // A relay also reaches the programs that a new wineserver starts,
    // which print onto the same standard error, some lines without a
    // thread's number.
    const bool own = !relayed || line.starts_with("Backup: ") || line.starts_with("  ");
    if (!fromWine) {
      if (own) ownLines += line;
      continue;
    }
    line.remove_prefix(5);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.starts_with(kEntry)) {
      std::string_view shown = line.substr(kEntry.size());
      const std::optional<Sandbox::WineText> entry = ReadWineText(shown);
      if (!entry || !shown.empty()) throw UnknownForm("an event-log entry", line);
      result.eventLog.push_back(*entry);
    } else if (line.starts_with(kBox)) {
      result.messageBoxes.push_back(ReadMessageBoxCall(line.substr(kBox.size() - 1)));
      result.shownCalls.push_back("MessageBoxW");
    } else if (line.starts_with(kReport)) {
      result.shownCalls.push_back("ReportEventW");
    }
  }
  return ownLines;
}

#ifdef BACKUP_E2E_UNDER_WINE
// The prefix of the test's resource slot, which sandbox-run.sh names; the
// build's own one for a test run by hand.
const char* SlotPrefix() {
  const char* prefix = std::getenv("BACKUP_E2E_WINE_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? prefix : nullptr;
}

const fs::path& WinePrefix() {
  static const fs::path prefix = SlotPrefix() != nullptr ? SlotPrefix() : BACKUP_WINE_PREFIX;
  return prefix;
}

// A slot's prefix is made as a copy of the build's own.
std::string WineRun() {
  std::string line = "sh " + ShellQuoted(BACKUP_WINE_RUN);
  if (SlotPrefix() != nullptr) line += " --from " + ShellQuoted(BACKUP_WINE_PREFIX);
  return line + " " + ShellQuoted(WinePrefix().string());
}

// Makes the prefix on first use, then points its drives D: to Y: at the
// sandbox's folders d to y (C: and Z: stay wine's own).
void MapDrives(const fs::path& root) {
  if (!fs::exists(WinePrefix() / "system.reg")) {
    if (Shell(WineRun() + " cmd /c exit") != 0) {
      throw std::runtime_error("cannot make the wine prefix " + WinePrefix().string());
    }
  }
  for (char drive = 'd'; drive <= 'y'; ++drive) {
    const fs::path link = WinePrefix() / "dosdevices" / (std::string(1, drive) + ":");
    fs::remove(link);
    fs::create_directory_symlink(root / std::string(1, drive), link);
  }
  // WinRAR's installation folders are on C:, which lies outside the root.
  for (const char* folder : {"Program Files", "Program Files (x86)"}) {
    fs::remove_all(WinePrefix() / "drive_c" / folder / "WinRAR");
  }
}
#endif

}  // namespace

std::optional<std::string> InSettingsEncoding(const std::string& utf8) {
  if (!kUnderWine) return utf8;
  // Code page 1252 is Latin-1 but for 0x80-0x9F; of those, only the right
  // single quotation mark (U+2019, 0x92) is needed here.
  std::string ansi;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      ansi += utf8[i];
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      const unsigned code = ((byte & 0x1Fu) << 6) | (next & 0x3Fu);
      if (code < 0xA0) return std::nullopt;
      ansi += static_cast<char>(code);
    } else if (utf8.compare(i, 3, "\xE2\x80\x99") == 0) {
      ansi += '\x92';
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return ansi;
}

std::string TodayInCLocale() {
  const std::time_t now = std::time(nullptr);
  char text[16] = {};
  std::strftime(text, sizeof text, "%a", std::localtime(&now));
  return text;
}

Sandbox::Sandbox() : root_(BACKUP_DRIVE_ROOT) {
  // Emptied rather than removed: the root may be a mount point.
  fs::create_directories(root_);
  for (const fs::directory_entry& entry : fs::directory_iterator(root_)) fs::remove_all(entry);
  programFolder_ = root_ / "program";
  toolsFolder_ = root_ / "tools";
  recordFolder_ = root_ / "records";
  workFolder_ = root_ / "work";
  for (const fs::path& folder :
       {root_ / "d" / "korvalendium", toolsFolder_, recordFolder_, workFolder_}) {
    fs::create_directories(folder);
  }
#ifdef BACKUP_E2E_UNDER_WINE
  MapDrives(root_);
#endif
  CopyExecutable(BACKUP_EXECUTABLE, ProgramFile("backup"));
  // The C locale's weekday names. Under wine, the UTF-8 form: wine names
  // the files of the drives in the locale's character set.
  environment_["LC_ALL"] = kUnderWine ? "C.UTF-8" : "C";
  SetPathEnvironment("STANDIN_RECORD_DIR", recordFolder_);
  environment_["STANDIN_RECORD_ENV"] = "SQLCMDPASSWORD";
  // Wine shows the event-log entries of an error on its "eventlog" channel
  // (cmake/wine-run.sh); Run takes them out of standard error.
  if (kUnderWine) environment_["BACKUP_WINEDEBUG"] = "-all,err+eventlog";
}

void Sandbox::WatchMessageBoxes() {
  // Wine shows a message box's text only in a relay of every call the
  // program makes, some 100 MB for a run; the event log's channel would be
  // cut up by the relay's lines.
  if (!kUnderWine) return;
  environment_["BACKUP_WINEDEBUG"] = "-all,+relay";
  watchingBoxes_ = true;
}

// A program's file name: with ".exe" for Windows.
fs::path Sandbox::ProgramFile(const std::string& name) const {
  return programFolder_ / (kUnderWine ? name + ".exe" : name);
}

fs::path Sandbox::Native(const std::string& windowsPath) const {
  std::string path = windowsPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':') {
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    std::string rest = path.substr(2);
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
#ifdef BACKUP_E2E_UNDER_WINE
    if (drive == 'c') return WinePrefix() / "drive_c" / rest;
#endif
    return root_ / std::string(1, drive) / rest;
  }
  return path;
}

std::string Sandbox::ToolPath(const std::string& windowsPath) const {
  return kUnderWine ? windowsPath : Native(windowsPath).string();
}

void Sandbox::WriteMainSettings(const std::string& text) const {
  WriteFile(Native("d:\\korvalendium\\settings.txt"), text);
}

void Sandbox::WriteOptionalSettings(const std::string& text) const {
  WriteFile(Native("d:\\korvalendium\\settingsdb.txt"), text);
}

void Sandbox::WriteFile(const fs::path& path, const std::string& content) const {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Sandbox::InstallOnPath(const std::string& standin) const {
  const std::string file = kUnderWine ? standin + ".exe" : standin;
  CopyExecutable(fs::path(BACKUP_STANDINS_DIR) / file, toolsFolder_ / file);
}

void Sandbox::InstallCurl() const {
  if (kUnderWine) {
    CopyExecutable(BACKUP_CURL_PROGRAM, toolsFolder_ / "curl.exe");
  } else {
    fs::create_symlink(BACKUP_CURL_PROGRAM, toolsFolder_ / "curl");
  }
}

void Sandbox::RemoveFromPath(const std::string& tool) const {
  fs::remove(toolsFolder_ / (kUnderWine ? tool + ".exe" : tool));
}

void Sandbox::InstallWinRar(const std::string& windowsPath) const {
  CopyExecutable(fs::path(BACKUP_STANDINS_DIR) / "WinRAR.exe", Native(windowsPath));
}

void Sandbox::InstallWinRarInProgramFolder() const {
  CopyExecutable(fs::path(BACKUP_STANDINS_DIR) / "WinRAR.exe", programFolder_ / "WinRAR.exe");
}

void Sandbox::InstallEveryTool(bool withCurl) const {
  InstallOnPath("sqlcmd");
  InstallOnPath("powershell");
  InstallWinRar("C:\\Program Files\\WinRAR\\WinRAR.exe");
  if (withCurl) InstallCurl();
}

void Sandbox::InstallPowerShell() {
  RemoveFromPath("powershell");
  if constexpr (!kRealPowerShell) {
    InstallOnPath("powershell");
  } else {
    InstallRealPowerShell(toolsFolder_);
    const fs::path cache = root_ / "powershell-cache";
    fs::create_directories(cache);
    for (const auto& [name, value] : RealPowerShellEnvironment(cache)) SetEnvironment(name, value);
  }
}

std::string Sandbox::ToolsOnPath() const {
  return kUnderWine ? WindowsName(toolsFolder_) : toolsFolder_.string();
}

void Sandbox::SetPathEnvironment(const std::string& name, const fs::path& path) {
  environment_[name] = kUnderWine ? WindowsName(path) : path.string();
}

void Sandbox::SetEnvironment(const std::string& name, const std::string& value) {
  environment_[name] = value;
}

Sandbox::Result Sandbox::Run() const { return RunProgram("backup", {}, false); }

Sandbox::Result Sandbox::RunCheck(const std::vector<std::string>& arguments) const {
  CopyExecutable(BACKUP_CHECK_EXECUTABLE, ProgramFile("backup-check"));
  return RunProgram("backup-check", arguments, true);
}

Sandbox::Result Sandbox::RunProgram(const std::string& name,
                                    const std::vector<std::string>& arguments,
                                    bool keepOutput) const {
  const fs::path outputFile = root_ / "stdout.txt";
  const fs::path errorFile = root_ / "stderr.txt";
  const fs::path statusFile = root_ / "status.txt";
  // Only the environment given here reaches the program: PATH names the
  // stand-ins' folder alone (under wine: after the prefix's system folders,
  // which hold none of the programs the backup starts).
  std::string line = "cd " + ShellQuoted(workFolder_.string()) + " && timeout " +
                     std::to_string(kRunTimeLimitSeconds) + " env -i";
#ifdef BACKUP_E2E_UNDER_WINE
  line += " PATH=/usr/bin:/bin HOME=" + ShellQuoted(root_.string()) +
          " WINEPATH=" + ShellQuoted(WindowsName(toolsFolder_));
#else
  line += " PATH=" + ShellQuoted(toolsFolder_.string());
#endif
  for (const auto& [variable, value] : environment_) {
    line += " " + ShellQuoted(variable + "=" + value);
  }
  if (!launcher_.empty()) line += " " + launcher_;
#ifdef BACKUP_E2E_UNDER_WINE
  line += " " + WineRun();
#endif
  line += " " + ShellQuoted(ProgramFile(name).string());
  for (const std::string& argument : arguments) line += " " + ShellQuoted(argument);
  // A file, not a pipe: under wine the background programs of a new
  // wineserver keep a pipe open long after the program has ended.
  line += " </dev/null >" + (keepOutput ? ShellQuoted(outputFile.string()) : "/dev/null") + " 2>" +
          ShellQuoted(errorFile.string()) + "; echo $? > " + ShellQuoted(statusFile.string());
  const int ignored = std::system(line.c_str());
  (void)ignored;
  Result result;
  result.exitStatus = std::stoi(ReadFile(statusFile));
#ifdef BACKUP_E2E_UNDER_WINE
  // A wineserver whose program was killed can keep the next runs waiting.
  if (result.exitStatus == 124) StopWineServer();
#endif
  result.standardError = WithoutWineLines(ReadFile(errorFile), watchingBoxes_, result);
  if (keepOutput) result.standardOutput = ReadFile(outputFile);
  // ctest shows a test's output only when it fails: the run's status and
  // message then explain a status that the test did not expect. Only the
  // message line: the tool output after it is not the program's own text.
  std::cout << "[ " << name << " ] exit status " << result.exitStatus << ", message: \""
            << result.standardError.substr(0, result.standardError.find('\n')) << "\"\n";
  return result;
}

bool Sandbox::WaitForProgramToEnd(const std::string& program) const {
  // Wine names a process by its program file, with or without ".exe" as
  // the program that started it named it.
  const std::string comm = program + "\n";
  const std::string commExe = program + ".exe\n";
  const std::string mark = "STANDIN_RECORD_DIR=" + environment_.at("STANDIN_RECORD_DIR");
  // Whether a process of the runs runs the program: its name, then its
  // environment (one that ends meanwhile shows an empty one).
  const auto running = [&] {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string named = ReadFile(entry.path() / "comm");
      if (named != comm && named != commExe) continue;
      for (const std::string& variable : SplitAtNul(ReadFile(entry.path() / "environ"))) {
        if (variable == mark) return true;
      }
    }
    return false;
  };
  return WaitUntil([&] { return !running(); });
}

void Sandbox::StopWineServer() const {
#ifdef BACKUP_E2E_UNDER_WINE
  Shell("WINEPREFIX=" + ShellQuoted(WinePrefix().string()) + " wineserver -k 2>/dev/null");
#endif
}

std::vector<std::string> Sandbox::RecordedArguments(const std::string& tool, int call) const {
  return SplitAtNul(ReadFile(recordFolder_ / (tool + "." + std::to_string(call) + ".args")));
}

std::map<std::string, std::string> Sandbox::RecordedEnvironment(const std::string& tool,
                                                                int call) const {
  std::map<std::string, std::string> variables;
  for (const std::string& entry :
       SplitAtNul(ReadFile(recordFolder_ / (tool + "." + std::to_string(call) + ".env")))) {
    const auto equals = entry.find('=');
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return variables;
}

int Sandbox::CallCount(const std::string& tool) const {
  int count = 0;
  while (fs::exists(recordFolder_ / (tool + "." + std::to_string(count + 1) + ".args"))) ++count;
  return count;
}

}  // namespace backup::testing
