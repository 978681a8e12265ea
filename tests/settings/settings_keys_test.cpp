#include "settings/settings_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/secret_settings.h"
#include "settings/settings_store.h"

namespace backup {
namespace {

using Names = std::vector<std::string_view>;

Names NamesOf(std::span<const std::string_view> names) { return {names.begin(), names.end()}; }

// Two destinations of a test's own: the second reads a key of the run's
// and one of the first's again, with another kind.
constexpr SettingsKey kFtpKeys[] = {
    {"FtpHost"}, {"FtpPass", KeyKind::kSecret}, {"FtpTls", KeyKind::kSwitch}};
constexpr NeededKey kFtpNeeds[] = {{"FtpHost", "the server"}};
constexpr SettingsKey kDiscKeys[] = {{"FtpPass"}, {"Database", KeyKind::kSecret}, {"DiscDrive"}};
constexpr SwitchedPart kParts[] = {{"ftpupload", "the FTP upload", kFtpKeys, kFtpNeeds},
                                   {"discburn", "the disc", kDiscKeys, {}}};

TEST(SettingsKeysTest, TheRunsOwnKeysComeFirstThenEachPartsSwitchAndKeysOnce) {
  const SettingsKeys keys(kParts);
  Names expected;
  for (const SettingsKey& key : kRunKeys) expected.push_back(key.name);
  for (const std::string_view name :
       {"ftpupload", "FtpHost", "FtpPass", "FtpTls", "discburn", "DiscDrive"}) {
    expected.push_back(name);
  }
  EXPECT_EQ(NamesOf(keys.Names()), expected);
}

TEST(SettingsKeysTest, EachKeyKeepsTheKindItWasFirstGiven) {
  const SettingsKeys keys(kParts);
  const Names switches = NamesOf(keys.Switches());
  const Names secrets = NamesOf(keys.Secrets());
  struct Case {
    std::string_view key;
    bool isSwitch, isSecret;
  };
  const Case cases[] = {
      {"ftpupload", true, false}, {"FtpTls", true, false},     {"FtpPass", false, true},
      {"FtpHost", false, false},  {"Database", false, false},  {"Password", false, true},
      {"password", true, false},  {"builtinzip", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(keys.IsKnown(c.key));
    EXPECT_EQ(std::count(switches.begin(), switches.end(), c.key), c.isSwitch ? 1 : 0);
    EXPECT_EQ(std::count(secrets.begin(), secrets.end(), c.key), c.isSecret ? 1 : 0);
    EXPECT_EQ(keys.IsSecret(c.key), c.isSecret);
  }
  EXPECT_FALSE(keys.IsKnown("ftphost"));
  EXPECT_FALSE(keys.IsKnown(""));
}

TEST(SettingsKeysTest, TheRunsOwnPartsComeBeforeTheDestinations) {
  const SettingsKeys keys(kParts);
  Names switches;
  for (const SwitchedPart& part : keys.Parts()) switches.push_back(part.switchKey);
  EXPECT_EQ(switches, (Names{"password", "ftpupload", "discburn"}));
  EXPECT_EQ(keys.Parts()[1].needs.size(), 1u);
}

// A secret of which a text may carry a part: the part is as secret as the
// whole, in either file and in a value that holds the lines of a file saved
// with LF line ends.
void AfterTheColon(std::string_view value, std::vector<std::string>& secrets) {
  const std::size_t colon = value.find(':');
  if (colon != std::string_view::npos) secrets.emplace_back(value.substr(colon + 1));
}
constexpr SettingsKey kTokenKeys[] = {{"VaultToken", KeyKind::kSecret, AfterTheColon}};
constexpr SwitchedPart kVault[] = {{"vaultcopy", "the vault copy", kTokenKeys, {}}};

TEST(SettingsKeysTest, ASecretsPartsAreSecretsToo) {
  const SettingsKeys keys(kVault);
  SettingsStore settings;
  settings.Store("VaultToken", "id7:s3cr3t-part");
  settings.Store("Password", "pw");
  EXPECT_EQ(SecretValues(settings, keys),
            (std::vector<std::string>{"id7:s3cr3t-part", "s3cr3t-part", "pw"}));
  SettingsStore folded;
  folded.Store("LocalBackupDir", "D:\\Backup\nVaultToken=id8:other\nx=y");
  EXPECT_EQ(SecretValues(folded, keys), (std::vector<std::string>{"id8:other", "other"}));
}

}  // namespace
}  // namespace backup
