#pragma once

// The real PowerShell of the Linux tests: PowerShell 7 as a .NET tool
// (BACKUP_POWERSHELL, BACKUP_DOTNET: the CMake target
// backup_test_powershell), started by the program as "powershell" from a
// tools folder.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace backup::testing {

// Puts "powershell", a link to PowerShell 7, into `toolsFolder`, and
// "dotnet" beside it: the tool's launcher starts the .NET host from the
// search path, which is the tools folder alone in the sandbox's runs.
inline void InstallRealPowerShell(const std::filesystem::path& toolsFolder) {
  std::filesystem::create_symlink(BACKUP_POWERSHELL, toolsFolder / "powershell");
  std::filesystem::create_symlink(BACKUP_DOTNET, toolsFolder / "dotnet");
}

// What PowerShell 7 is started with in a test: telemetry off, error records
// without colour codes, and its caches in `cacheFolder`, not in the home
// folder that tests running side by side share.
inline std::vector<std::pair<std::string, std::string>> RealPowerShellEnvironment(
    const std::filesystem::path& cacheFolder) {
  return {{"POWERSHELL_TELEMETRY_OPTOUT", "1"},
          {"NO_COLOR", "1"},
          {"XDG_CACHE_HOME", cacheFolder.string()},
          {"XDG_DATA_HOME", cacheFolder.string()}};
}

}  // namespace backup::testing
