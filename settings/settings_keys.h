#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// How the program reads a key's value.
enum class KeyKind {
  kValue,
  // No text of the program may carry its value: a password, a token, an
  // address whose path or query is the secret.
  kSecret,
  // Read with IsFlagOn: on only for "Y" or "y".
  kSwitch,
};

struct SettingsKey {
  std::string_view name;
  KeyKind kind = KeyKind::kValue;
  // For a secret of which a text may carry a part, or the value in other
  // spellings: adds each such text of `value` to `secrets` (a container
  // address's SAS signature, as written and encoded again). None: the value
  // alone.
  void (*moreSecrets)(std::string_view value, std::vector<std::string>& secrets) = nullptr;
};

// A key that a part of the night cannot go without, and what to write as
// its value.
struct NeededKey {
  std::string_view key;
  std::string_view what;
};

// A part of the night that a switch turns on, and the keys it reads.
struct SwitchedPart {
  std::string_view switchKey;
  // What would fail without the keys it needs: "the S3 upload".
  std::string_view part;
  // The keys it reads besides its switch.
  std::span<const SettingsKey> keys;
  // Those of them it cannot go without, in the order they are told of.
  std::span<const NeededKey> needs;
  // What the settings files' check says of its values with its switch on,
  // read as the part itself reads them: findings of a key each, which the
  // check places at the line that sets the key. None: nothing beyond the
  // keys it needs.
  Findings (*judge)(const SettingsStore& settings) = nullptr;
};

// The keys of the run's own stages (the settings, the dump, the archive and
// the reports at the end); each destination brings its own (the table in
// distribution/destinations.h).
inline constexpr SettingsKey kRunKeys[] = {
    {"LocalBackupDir"},
    {"Database"},
    {"Server"},
    {"UseWindowsAuth"},
    {"User"},
    {"Password", KeyKind::kSecret},
    {"password", KeyKind::kSwitch},
    {"zippassword", KeyKind::kSecret},
    {"verifybackup", KeyKind::kSwitch},
    {"alertonfailure", KeyKind::kSwitch},
    // Its path is the heartbeat's secret.
    {"HeartbeatUrl", KeyKind::kSecret},
    {"builtinzip", KeyKind::kSwitch},
};

inline constexpr NeededKey kArchivePasswordNeeds[] = {{"zippassword", "the archive's password"}};

// The run's own parts that a switch turns on.
inline constexpr SwitchedPart kRunParts[] = {
    {"password", "the compression (\"ZIP compression failed.\")", {}, kArchivePasswordNeeds},
};

// Every key that some part of the program reads, and what is known of each;
// a line with any other key has no effect.
class SettingsKeys {
 public:
  // The run's own keys and parts, then those of `destinations`, in order.
  explicit SettingsKeys(std::span<const SwitchedPart> destinations);

  // Every key, each once: the run's own, then each part's switch and keys.
  std::span<const std::string_view> Names() const { return names_; }
  std::span<const std::string_view> Switches() const { return switches_; }
  std::span<const std::string_view> Secrets() const { return secrets_; }
  // The secret keys with what else is known of them.
  std::span<const SettingsKey> SecretKeys() const { return secretKeys_; }
  // The run's own parts, then the destinations'.
  std::span<const SwitchedPart> Parts() const { return parts_; }

  bool IsKnown(std::string_view key) const;
  bool IsSecret(std::string_view key) const;

 private:
  void Add(const SettingsKey& key);

  std::vector<std::string_view> names_;
  std::vector<std::string_view> switches_;
  std::vector<std::string_view> secrets_;
  std::vector<SettingsKey> secretKeys_;
  std::vector<SwitchedPart> parts_;
};

}  // namespace backup
