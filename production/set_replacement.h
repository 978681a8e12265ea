#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace backup {

// Puts the finished files of a new archive set (its volumes in order, the
// .zip last) in place of the set at archivePath, so that a failure at any
// step leaves the old set whole: every file of the old set, however many
// volumes it has, is first renamed aside; then the new files take the free
// names (the volumes first and the .zip, the one the later stages start
// from, last); only then are the old files removed. A failure before that
// removes what was placed of the new set, puts the old one back and throws;
// the new files not placed stay with their owners, which remove them. A
// failure to remove an old file afterwards is none: the next run's cleaning
// of left temporaries removes it.
void ReplaceArchiveSet(Platform& platform, std::vector<std::unique_ptr<OutputFile>>& files,
                       const std::string& archivePath);

}  // namespace backup
