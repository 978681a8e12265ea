// backup-check against the night: an odd value of a destination's key is
// judged by backup-check (the settings files' check, then the destination's
// own check) and acted on by the night's copy of the same settings, against
// moto_server, Azurite and a folder of this computer. Where backup-check
// finds a problem the copy fails, and where it finds none the copy arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "distribution/destinations.h"
#include "distribution/share/network_copy.h"
#include "distribution/share/share_check.h"
#include "distribution/storage/azure/azure_check.h"
#include "distribution/storage/azure/azure_upload.h"
#include "distribution/storage/s3/s3_check.h"
#include "distribution/storage/s3/s3_upload.h"
#include "platform/system_platform.h"
#include "platform/text/ascii.h"
#include "settings/settings_check.h"
#include "settings/settings_reader.h"
#include "tests/support/azurite.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"
#include "tests/support/root_platform.h"
#include "tests/support/s3_admin.h"
#include "tests/support/storage_servers.h"
#include "tests/support/test_folders.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::Azurite;

constexpr UploadSizes kSizes{4096, 1024};
constexpr char kArchive[] = "Sales_Mon.zip";
constexpr char kArchiveBytes[] = "the night's archive";

SystemSeconds Now() { return floor<seconds>(system_clock::now()); }

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Shown(const Findings& findings) {
  std::string shown;
  for (const Finding& f : findings) {
    shown += std::string(VerdictWord(f.verdict)) + " " + f.key + ": " + f.text + "\n";
  }
  return shown;
}

// What backup-check and the night made of one set of settings.
struct Judged {
  Findings findings;  // about the destination's keys, and its own check's
  CopyOutcome outcome;
};

// A problem where the copy fails, none where it arrives.
void ExpectAgreement(const Judged& judged) {
  SCOPED_TRACE("backup-check:\n" + Shown(judged.findings) +
               "copy: " + judged.outcome.failure.value_or("arrived"));
  const bool problem = std::any_of(judged.findings.begin(), judged.findings.end(),
                                   [](const Finding& f) { return f.verdict == Verdict::kProblem; });
  EXPECT_EQ(problem, judged.outcome.failure.has_value());
}

class AgreementTest : public ::testing::Test {
 protected:
  AgreementTest() { std::ofstream(folder_.Path() / kArchive, std::ios::binary) << kArchiveBytes; }

  // The settings file that holds the keys, as an administrator writes it,
  // and what the backup reads from it.
  SettingsStore Written(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = "LocalBackupDir=" + PathText(folder_.Path()) +
                       "\r\nDatabase=Sales\r\nUseWindowsAuth=yes\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    files_.AddFile(kMainSettingsPath, text);
    SettingsStore settings;
    EXPECT_TRUE(LoadSettings(files_, kMainSettingsPath, settings));
    return settings;
  }

  // What backup-check's settings files' check says of the destination's
  // `keys`, then its `check` of the settings; then the night's `copy` of
  // them.
  Judged Judge(const SettingsStore& settings, const std::vector<std::string>& keys,
               const std::function<Findings(const SettingsStore&)>& check,
               const std::function<CopyOutcome(const SettingsStore&)>& copy) {
    Judged judged;
    for (Finding& finding : CheckSettingsFiles(files_, KnownSettingsKeys())) {
      if (std::find(keys.begin(), keys.end(), finding.key) != keys.end()) {
        judged.findings.push_back(std::move(finding));
      }
    }
    for (Finding& finding : check(settings)) judged.findings.push_back(std::move(finding));
    judged.outcome = copy(settings);
    return judged;
  }

  std::string ArchivePath() const { return PathText(folder_.Path() / kArchive); }

  testing::TempFolder folder_;
  testing::FakePlatform files_;  // holds the settings files alone
  SystemPlatform platform_ = testing::RootPlatform();
};

// One odd value of a key, over the keys that work.
struct ValueCase {
  std::string name;
  friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
  std::string key;
  // The value, from the one that works.
  std::function<std::string(const std::string&)> value;
};

std::string WithSlashes(const std::string& text, char from, char to) {
  std::string changed = text;
  std::replace(changed.begin(), changed.end(), from, to);
  return changed;
}

std::string InCapitals(const std::string& address) {
  const std::size_t scheme = address.find("://");
  std::string changed = address;
  for (std::size_t i = 0; i < scheme; ++i) changed[i] = AsciiUpper(changed[i]);
  return changed;
}

const auto kAsIs = [](const std::string& value) { return value; };

// --- S3 --------------------------------------------------------------------------------

class S3AgreementTest : public AgreementTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(S3AgreementTest, CheckAndUploadAgree) {
  const ValueCase& c = GetParam();
  const std::string bucket = testing::UniqueName("t");
  testing::S3Admin().CreateBucket(bucket, true);
  std::vector<std::pair<std::string, std::string>> keys;
  const SettingsStore working = testing::S3Settings(bucket);
  for (const auto& [key, value] : working.Entries()) {
    keys.emplace_back(key, key == c.key ? c.value(value) : value);
  }
  if (c.key == "S3LockDays") keys.emplace_back(c.key, c.value(""));
  const Judged judged = Judge(
      Written(keys), {"s3upload", "S3Endpoint", "S3LockDays"},
      [&](const SettingsStore& settings) {
        return CheckS3(platform_, settings, TransferLimits{}, Now);
      },
      [&](const SettingsStore& settings) {
        return UploadToS3(platform_, settings, ArchivePath(), TransferLimits{}, kSizes, Now);
      });
  ExpectAgreement(judged);
}

INSTANTIATE_TEST_SUITE_P(
    Values, S3AgreementTest,
    ::testing::Values(
        ValueCase{"EndpointAsIs", "S3Endpoint", kAsIs},
        ValueCase{"EndpointWithATrailingSlash", "S3Endpoint",
                  [](const std::string& v) { return v + "/"; }},
        ValueCase{"EndpointWithTwoTrailingSlashes", "S3Endpoint",
                  [](const std::string& v) { return v + "//"; }},
        ValueCase{"EndpointInCapitals", "S3Endpoint", InCapitals},
        ValueCase{"EndpointWithAQuery", "S3Endpoint",
                  [](const std::string& v) { return v + "/?x=1"; }},
        ValueCase{"EndpointEmpty", "S3Endpoint", [](const std::string&) { return ""; }},
        ValueCase{"LockDaysWithLeadingZeros", "S3LockDays",
                  [](const std::string&) { return "007"; }},
        ValueCase{"LockDaysWithMoreZeros", "S3LockDays",
                  [](const std::string&) { return "00007"; }},
        ValueCase{"LockDaysOfZeros", "S3LockDays", [](const std::string&) { return "000"; }},
        ValueCase{"LockDaysEmpty", "S3LockDays", [](const std::string&) { return ""; }}),
    testing::CaseName());

// --- Azure -----------------------------------------------------------------------------

class AzureAgreementTest : public AgreementTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(AzureAgreementTest, CheckAndUploadAgree) {
  const ValueCase& c = GetParam();
  const std::string container =
      testing::UniqueContainerName(::testing::UnitTest::GetInstance()->current_test_info()->name());
  Azurite::CreateContainer(platform_, container);
  const std::string url = Azurite::ContainerAddress(container) + "?" +
                          Azurite::ContainerSas(container, "rcwdl", Now() + days{30});
  const Judged judged = Judge(
      Written({{"azureupload", "Y"}, {"AzureSasUrl", c.value(url)}}),
      {"azureupload", "AzureSasUrl"},
      [&](const SettingsStore& settings) {
        return CheckAzure(platform_, settings, TransferLimits{}, Now);
      },
      [&](const SettingsStore& settings) {
        return UploadToAzure(platform_, settings, ArchivePath(), TransferLimits{}, kSizes, Now);
      });
  ExpectAgreement(judged);
}

// The SAS of permissions `sp` in place of the one that allows everything.
std::function<std::string(const std::string&)> WithPermissions(const std::string& sp) {
  return [sp](const std::string& url) {
    const std::size_t at = url.find("?");
    const std::string address = url.substr(0, at);
    const std::string container = address.substr(address.rfind('/') + 1);
    return address + "?" + Azurite::ContainerSas(container, sp, Now() + days{30});
  };
}

INSTANTIATE_TEST_SUITE_P(
    Values, AzureAgreementTest,
    ::testing::Values(ValueCase{"UrlAsIs", "AzureSasUrl", kAsIs},
                      ValueCase{"SasWithWriteOnly", "AzureSasUrl", WithPermissions("w")},
                      ValueCase{"SasWithoutWrite", "AzureSasUrl", WithPermissions("rl")},
                      ValueCase{"SignatureKeyInCapitals", "AzureSasUrl",
                                [](const std::string& v) {
                                  std::string changed = v;
                                  changed.replace(changed.find("sig="), 4, "SIG=");
                                  return changed;
                                }},
                      ValueCase{"SasWithMoreQueryParameters", "AzureSasUrl",
                                [](const std::string& v) { return v + "&note=nightly"; }},
                      ValueCase{"ContainerWithATrailingSlash", "AzureSasUrl",
                                [](const std::string& v) {
                                  std::string changed = v;
                                  changed.insert(changed.find('?'), "/");
                                  return changed;
                                }},
                      ValueCase{"SchemeInCapitals", "AzureSasUrl", InCapitals},
                      ValueCase{"UrlWithoutItsToken", "AzureSasUrl",
                                [](const std::string& v) { return v.substr(0, v.find('?')); }},
                      ValueCase{"UrlEmpty", "AzureSasUrl", [](const std::string&) { return ""; }}),
    testing::CaseName());

// --- The share -------------------------------------------------------------------------

class ShareAgreementTest : public AgreementTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ShareAgreementTest, CheckAndCopyAgree) {
  const ValueCase& c = GetParam();
  const fs::path share = folder_.Path() / "share";
  fs::create_directory(share);
  // The share's folder as this system writes it, with its trailing
  // separator.
  const std::string written = PathText(share / "");
  const Judged judged = Judge(
      Written({{"networkcopy", "Y"}, {"NetworkPath", c.value(written)}}),
      {"networkcopy", "NetworkPath"},
      [&](const SettingsStore& settings) { return CheckNetworkShare(platform_, settings); },
      [&](const SettingsStore& settings) {
        return CopyToNetwork(platform_, settings, ArchivePath(), "Sales_Mon");
      });
  ExpectAgreement(judged);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ShareAgreementTest,
    ::testing::Values(ValueCase{"PathAsIs", "NetworkPath", kAsIs},
                      ValueCase{"PathWithForwardSlashes", "NetworkPath",
                                [](const std::string& v) { return WithSlashes(v, '\\', '/'); }},
                      ValueCase{"PathWithBackslashes", "NetworkPath",
                                [](const std::string& v) { return WithSlashes(v, '/', '\\'); }},
                      // The copy is then written beside the folder, which backup-check
                      // warns of.
                      ValueCase{"PathWithoutItsTrailingSeparator", "NetworkPath",
                                [](const std::string& v) { return v.substr(0, v.size() - 1); }},
                      ValueCase{"PathOfAFolderThatIsNotThere", "NetworkPath",
                                [](const std::string& v) { return v + "missing" + v.back(); }}),
    testing::CaseName());

}  // namespace
}  // namespace backup
