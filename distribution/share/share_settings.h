#pragma once

#include "settings/check_finding.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace backup {

inline constexpr SettingsKey kShareKeys[] = {{"NetworkPath"}};
inline constexpr NeededKey kShareNeeds[] = {
    {"NetworkPath", "the share's folder, ending in \\ (\\\\server\\share\\backup\\)"}};
// With networkcopy on: a NetworkPath that does not end in a separator, so
// that the copy lands beside the folder it names.
Findings JudgeShareSettings(const SettingsStore& settings);

inline constexpr SwitchedPart kNetworkCopyPart{"networkcopy", "the network copy", kShareKeys,
                                               kShareNeeds, JudgeShareSettings};

}  // namespace backup
