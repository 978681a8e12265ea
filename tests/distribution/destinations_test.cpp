#include "distribution/destinations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

namespace backup {
namespace {

// What a row must hold for the run, backup-check and the settings check to
// use it; a row added with a part missing fails here, not in a night.
TEST(DestinationsTest, EveryRowIsWhole) {
  std::set<std::string_view> switches;
  for (const Destination& destination : Destinations()) {
    const SwitchedPart& part = destination.settings;
    SCOPED_TRACE(std::string(part.switchKey));
    EXPECT_TRUE(switches.insert(part.switchKey).second) << "a switch of two destinations";
    EXPECT_FALSE(part.part.empty());
    EXPECT_FALSE(destination.copyName.empty());
    EXPECT_NE(destination.send, nullptr);
    EXPECT_NE(destination.check, nullptr);
    // A key it needs but does not declare would be unknown to the settings
    // check, which then calls its line one without effect.
    for (const NeededKey& need : part.needs) {
      EXPECT_TRUE(std::any_of(part.keys.begin(), part.keys.end(), [&](const SettingsKey& key) {
        return key.name == need.key;
      })) << need.key;
      EXPECT_FALSE(need.what.empty()) << need.key;
    }
  }
}

// The known keys, the switches and the secrets are the table's: nothing
// else lists them.
TEST(DestinationsTest, TheKnownKeysAreTheRunsOwnAndTheTables) {
  const SettingsKeys& known = KnownSettingsKeys();
  std::size_t count = std::size(kRunKeys);
  for (const Destination& destination : Destinations()) {
    const SwitchedPart& part = destination.settings;
    const auto switches = known.Switches();
    EXPECT_NE(std::find(switches.begin(), switches.end(), part.switchKey), switches.end());
    count += 1 + part.keys.size();
    for (const SettingsKey& key : part.keys) {
      EXPECT_TRUE(known.IsKnown(key.name)) << key.name;
      EXPECT_EQ(known.IsSecret(key.name), key.kind == KeyKind::kSecret) << key.name;
    }
  }
  // No destination reads a key of another's or of the run's.
  EXPECT_EQ(known.Names().size(), count);
}

}  // namespace
}  // namespace backup
