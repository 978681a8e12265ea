#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "production/tool_run.h"
#include "settings/settings_store.h"

namespace backup {

// Larger sources are split by WinRAR into volumes of this size; Compress-Archive
// can neither split nor encrypt.
inline constexpr std::uint64_t kVolumeBytes = 40ull * 1024 * 1024;

// Windows PowerShell running `script` as the archive stage starts it: no
// profile of the account, no execution policy in the way.
Command PowerShellCommand(const std::string& script);

// PowerShell's Compress-Archive writing sourcePath into the ZIP archive
// archivePath, replacing one of that name; both paths in the system's own
// form, each one PowerShell string.
Command CompressArchiveCommand(Platform& platform, const std::string& sourcePath,
                               const std::string& archivePath);

// Whether the archive of a source of `sourceBytes` is WinRAR's to make: it
// needs a password ("password" on) or is larger than one volume.
bool NeedsWinRar(const SettingsStore& settings, std::uint64_t sourceBytes);

// Whether the archive stage writes the archive itself, with no archiver
// started ("builtinzip" on), encrypted when "password" is on.
bool UsesOwnArchiver(const SettingsStore& settings);

// Where the archive stage looks for WinRAR, in its order: WinRAR.exe next
// to this program, then in "C:\Program Files\WinRAR" and in
// "C:\Program Files (x86)\WinRAR".
std::vector<std::string> WinRarCandidates(Platform& platform);
// The first of `candidates` that exists; none when none does.
std::optional<std::string> FindWinRar(Platform& platform,
                                      const std::vector<std::string>& candidates);

// Compresses sourcePath into the ZIP archive archivePath, replacing the
// archive of the same name: with PowerShell's Compress-Archive, or with
// WinRAR when the archive needs a password or the source is larger than
// 40 MiB (then split into 40 MiB volumes). True when the archiver ended with
// status 0 and left a non-empty archive; every failure inside is false. The
// result carries why (the places WinRAR was looked for, the exit status, the
// archive missing or empty, a failure's text) and the end of what the
// archiver printed.
StageResult MakeZipFile(Platform& platform, const SettingsStore& settings,
                        const std::string& sourcePath, const std::string& archivePath);

}  // namespace backup
