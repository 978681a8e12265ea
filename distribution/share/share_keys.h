#pragma once

#include "settings/settings_keys.h"

namespace backup {

inline constexpr SettingsKey kShareKeys[] = {{"NetworkPath"}};
inline constexpr NeededKey kShareNeeds[] = {
    {"NetworkPath", "the share's folder, ending in \\ (\\\\server\\share\\backup\\)"}};
inline constexpr SwitchedPart kNetworkCopyPart{"networkcopy", "the network copy", kShareKeys,
                                               kShareNeeds};

}  // namespace backup
