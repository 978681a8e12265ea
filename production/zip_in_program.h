#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "production/tool_run.h"

namespace backup {

// Compresses sourcePath into the ZIP archive archivePath in this program,
// with no archiver started: one entry, the source's name and last write
// time, deflated on every core, and with a `password` encrypted with
// AES-256 as WinZip defines it (AE-2). A source larger than one volume (40 MiB)
// whose archive is larger too is written as a split set ("<name>.z01", ...,
// "<name>.zip" last, each volume but the last exactly 40 MiB).
//
// Every file of the new set is written under a temporary name, read back
// (inflated, its CRC and sizes checked, every byte compared, an encrypted
// entry's authentication code checked) and only then
// renamed over the set of the same name, whose volumes the new one lacks are
// removed after: a failure anywhere leaves the previous set as it was and
// no temporary behind. Temporaries that killed runs left in the folder are
// removed first. The result says why it failed; no tool ran, so there is
// no tool output.
StageResult MakeZipInProgram(Platform& platform, const std::string& sourcePath,
                             const std::string& archivePath,
                             const std::optional<std::string>& password);

}  // namespace backup
