#include "settings/settings_keys.h"

#include <algorithm>

namespace backup {

SettingsKeys::SettingsKeys(std::span<const SwitchedPart> destinations) {
  for (const SettingsKey& key : kRunKeys) Add(key);
  parts_.assign(std::begin(kRunParts), std::end(kRunParts));
  for (const SwitchedPart& part : destinations) {
    Add({part.switchKey, KeyKind::kSwitch});
    for (const SettingsKey& key : part.keys) Add(key);
    parts_.push_back(part);
  }
}

void SettingsKeys::Add(const SettingsKey& key) {
  // A key two parts read is one key.
  if (IsKnown(key.name)) return;
  names_.push_back(key.name);
  if (key.kind == KeyKind::kSwitch) switches_.push_back(key.name);
  if (key.kind == KeyKind::kSecret) {
    secrets_.push_back(key.name);
    secretKeys_.push_back(key);
  }
}

bool SettingsKeys::IsKnown(std::string_view key) const {
  return std::find(names_.begin(), names_.end(), key) != names_.end();
}

bool SettingsKeys::IsSecret(std::string_view key) const {
  return std::find(secrets_.begin(), secrets_.end(), key) != secrets_.end();
}

}  // namespace backup
