#include "settings/settings_store.h"

#include "platform/text/ascii.h"

namespace backup {

const std::string& SettingsStore::Item(const std::string& key) const {
  static const std::string kEmpty;
  auto it = values_.find(key);
  return it == values_.end() ? kEmpty : it->second;
}

void SettingsStore::Store(const std::string& key, const std::string& value) {
  values_[key] = value;
}

bool SettingsStore::Exists(const std::string& key) const { return values_.count(key) != 0; }

bool IsFlagOn(const SettingsStore& settings, const std::string& key) {
  return AsciiUpperCase(settings.Item(key)) == "Y";
}

bool UsesWindowsAuthentication(const SettingsStore& settings) {
  const std::string value = AsciiLowerCase(settings.Item("UseWindowsAuth"));
  return value == "yes" || value == "true";
}

}  // namespace backup
