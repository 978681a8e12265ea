#pragma once

#include <string>

#include "platform/platform.h"
#include "production/tool_run.h"
#include "settings/settings_store.h"

namespace backup {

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
