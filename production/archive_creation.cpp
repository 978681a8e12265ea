#include "production/archive_creation.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "production/command_quoting.h"
#include "production/tool_run.h"
#include "production/volume_set.h"
#include "production/zip_in_program.h"

namespace backup {
namespace {

// Deletes the archive of the same name and the volumes of its split set, so
// the folder never mixes two sets. A read-only archive is not forced: its
// failure ends the stage.
void RemovePreviousArchive(Platform& platform, const std::string& archivePath) {
  if (platform.FileExists(archivePath)) platform.DeleteFile(archivePath);
  RemoveVolumesFrom(platform, archivePath, 1);
}

std::string Listed(const std::vector<std::string>& texts) {
  std::string list;
  for (const std::string& text : texts) list += (list.empty() ? "" : ", ") + text;
  return list;
}

Command WinRarCommand(Platform& platform, const std::string& winRar,
                      const std::optional<std::string>& password, bool split,
                      const std::string& sourcePath, const std::string& archivePath) {
  Command command;
  command.program = winRar;
  command.arguments = {"a", "-afzip"};
  // The one secret that goes on a command line: WinRAR takes an archive
  // password from nowhere else without asking for it on the screen.
  if (password) command.arguments.push_back("-p" + *password);
  if (split) command.arguments.push_back("-v40m");
  command.arguments.push_back("-y");
  const std::string archive = platform.NativePath(archivePath);
  const std::string source = platform.NativePath(sourcePath);
  // WinRAR takes every argument that begins with "-" for a switch until
  // "--"; a relative LocalBackupDir can make a path begin with one.
  if (archive.starts_with('-') || source.starts_with('-')) command.arguments.push_back("--");
  command.arguments.push_back(archive);
  command.arguments.push_back(source);
  return command;
}

}  // namespace

Command PowerShellCommand(const std::string& script) {
  Command command;
  command.program = "powershell";
  command.arguments = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script};
  return command;
}

Command CompressArchiveCommand(Platform& platform, const std::string& sourcePath,
                               const std::string& archivePath) {
  const std::string script =
      "Compress-Archive -LiteralPath " + QuotePowerShellString(platform.NativePath(sourcePath)) +
      " -DestinationPath " + QuotePowerShellString(platform.NativePath(archivePath)) + " -Force";
  return PowerShellCommand(script);
}

bool UsesOwnArchiver(const SettingsStore& settings) { return IsFlagOn(settings, "builtinzip"); }

bool NeedsWinRar(const SettingsStore& settings, std::uint64_t sourceBytes) {
  return IsFlagOn(settings, "password") || sourceBytes > kVolumeBytes;
}

// A WinRAR next to this program wins over an installed one.
std::vector<std::string> WinRarCandidates(Platform& platform) {
  return {platform.ProgramFolder() + "\\WinRAR.exe", "C:\\Program Files\\WinRAR\\WinRAR.exe",
          "C:\\Program Files (x86)\\WinRAR\\WinRAR.exe"};
}

std::optional<std::string> FindWinRar(Platform& platform,
                                      const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (platform.FileExists(candidate)) return candidate;
  }
  return std::nullopt;
}

StageResult MakeZipFile(Platform& platform, const SettingsStore& settings,
                        const std::string& sourcePath, const std::string& archivePath) {
  try {
    if (!platform.FileExists(sourcePath)) return StageResult::Failed("there is no " + sourcePath);
    std::optional<std::string> password;
    if (IsFlagOn(settings, "password")) {
      password = settings.Item("zippassword");
      // "-p" without a password makes WinRAR ask for one, which nobody
      // answers; an archive without the protection asked for is no better.
      // Checked before anything is deleted, so the old archive stays.
      if (password->empty()) {
        return StageResult::Failed(
            "password is Y but zippassword is empty: no archive is made "
            "without the password it asks for");
      }
    }
    if (UsesOwnArchiver(settings)) {
      return MakeZipInProgram(platform, sourcePath, archivePath, password);
    }
    RemovePreviousArchive(platform, archivePath);
    const std::uint64_t sourceBytes = platform.FileLength(sourcePath);
    const bool large = sourceBytes > kVolumeBytes;

    Command command;
    if (!NeedsWinRar(settings, sourceBytes)) {
      command = CompressArchiveCommand(platform, sourcePath, archivePath);
    } else {
      const std::vector<std::string> candidates = WinRarCandidates(platform);
      const std::optional<std::string> winRar = FindWinRar(platform, candidates);
      if (!winRar) {
        return StageResult::Failed("WinRAR was not found: looked for " + Listed(candidates));
      }
      command = WinRarCommand(platform, *winRar, password, large, sourcePath, archivePath);
    }
    const CommandResult archived = platform.RunCommand(command, true);
    return AfterToolRun(archived.output, [&] {
      if (std::optional<std::string> fault =
              ToolRunFault(platform, command.program, archived.status, archivePath)) {
        return StageResult::Failed(std::move(*fault), archived.output);
      }
      return StageResult::Succeeded(archived.output);
    });
  } catch (const std::exception& failure) {
    // Before the archiver ran: no output of it.
    return StageResult::Failed(failure.what());
  }
}

}  // namespace backup
