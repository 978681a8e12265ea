#pragma once

#include <string>
#include <unordered_map>

namespace backup {

// The run's settings: key to value, keys compared exactly (letter case
// included). An absent key reads as the empty text.
class SettingsStore {
 public:
  const std::string& Item(const std::string& key) const;
  // Adds the key or replaces its value.
  void Store(const std::string& key, const std::string& value);
  bool Exists(const std::string& key) const;
  // Every key with its value, in no particular order.
  const std::unordered_map<std::string, std::string>& Entries() const { return values_; }

 private:
  std::unordered_map<std::string, std::string> values_;
};

// A flag is on when its whole value, upper-cased, is "Y": "Y" and "y" count;
// "Yes", "1" and "true" do not.
bool IsFlagOn(const SettingsStore& settings, const std::string& key);

// The dump logs in with Windows authentication when "UseWindowsAuth",
// lower-cased, is "yes" or "true"; with any other value, or none, it logs in
// with "User" and "Password". "Y" is not such a value.
bool UsesWindowsAuthentication(const SettingsStore& settings);

}  // namespace backup
