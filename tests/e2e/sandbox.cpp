#include "tests/e2e/sandbox.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace backup::testing {
namespace fs = std::filesystem;

namespace {

// How long one run may take before the test calls it hung. Generous: a run
// pauses 2 s on purpose and the stand-ins copy tens of MiB.
constexpr int kRunTimeLimitSeconds = 120;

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

}  // namespace

std::string TodayInCLocale() {
  const std::time_t now = std::time(nullptr);
  char text[16] = {};
  std::strftime(text, sizeof text, "%a", std::localtime(&now));
  return text;
}

Sandbox::Sandbox() : root_(BACKUP_DRIVE_ROOT) {
  fs::remove_all(root_);
  programFolder_ = root_ / "program";
  toolsFolder_ = root_ / "tools";
  recordFolder_ = root_ / "records";
  workFolder_ = root_ / "work";
  for (const fs::path& folder :
       {root_ / "d" / "korvalendium", toolsFolder_, recordFolder_, workFolder_}) {
    fs::create_directories(folder);
  }
  CopyExecutable(BACKUP_EXECUTABLE, programFolder_ / "backup");
  environment_["LC_ALL"] = "C";
  environment_["STANDIN_RECORD_DIR"] = recordFolder_.string();
  environment_["STANDIN_RECORD_ENV"] = "SQLCMDPASSWORD";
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
    return root_ / std::string(1, drive) / rest;
  }
  return path;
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
  CopyExecutable(fs::path(BACKUP_STANDINS_DIR) / standin, toolsFolder_ / standin);
}

void Sandbox::InstallCurl() const {
  fs::create_symlink(BACKUP_CURL_PROGRAM, toolsFolder_ / "curl");
}

void Sandbox::InstallWinRar(const std::string& windowsPath) const {
  CopyExecutable(fs::path(BACKUP_STANDINS_DIR) / "WinRAR.exe", Native(windowsPath));
}

void Sandbox::InstallWinRarInProgramFolder() const {
  CopyExecutable(fs::path(BACKUP_STANDINS_DIR) / "WinRAR.exe", programFolder_ / "WinRAR.exe");
}

void Sandbox::SetEnvironment(const std::string& name, const std::string& value) {
  environment_[name] = value;
}

Sandbox::Result Sandbox::Run() const {
  const fs::path errorFile = root_ / "stderr.txt";
  const fs::path statusFile = root_ / "status.txt";
  // Only the environment given here reaches the program: PATH names the
  // stand-ins' folder alone.
  std::string line = "cd " + ShellQuoted(workFolder_.string()) + " && timeout " +
                     std::to_string(kRunTimeLimitSeconds) +
                     " env -i PATH=" + ShellQuoted(toolsFolder_.string());
  for (const auto& [name, value] : environment_) line += " " + ShellQuoted(name + "=" + value);
  if (!launcher_.empty()) line += " " + launcher_;
  line += " " + ShellQuoted((programFolder_ / "backup").string()) + " </dev/null >/dev/null 2>" +
          ShellQuoted(errorFile.string()) + "; echo $? > " + ShellQuoted(statusFile.string());
  const int ignored = std::system(line.c_str());
  (void)ignored;
  Result result;
  result.exitStatus = std::stoi(ReadFile(statusFile));
  result.standardError = ReadFile(errorFile);
  return result;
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
