#include "distribution/storage/azure/azure_sas_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "tests/support/case_name.h"
#include "tests/support/utc_moment.h"

namespace backup {
namespace {

using namespace std::chrono;
using testing::CaseName;

constexpr const char* kAccount = "https://acct.blob.core.windows.net";

using testing::UtcMoment;

// --- The URL ---------------------------------------------------------------------

struct UrlCase {
  const char* name;
  std::string url;
  std::string address;
  std::string sas;
  bool plainHttp;
  std::optional<std::string> permissions;
  std::optional<sys_seconds> expiry;
};

class SasUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SasUrlTest, CutsTheUrlIntoTheContainerAndItsToken) {
  const AzureContainer container = ReadAzureSasUrl(GetParam().url);
  EXPECT_EQ(container.address, GetParam().address);
  EXPECT_EQ(container.sas, GetParam().sas);
  EXPECT_EQ(container.plainHttp, GetParam().plainHttp);
  EXPECT_EQ(container.permissions, GetParam().permissions);
  EXPECT_EQ(container.expiry, GetParam().expiry);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, SasUrlTest,
    ::testing::Values(
        UrlCase{"AsThePortalGivesIt",
                std::string(kAccount) +
                    "/backups?sp=racw&st=2026-12-01T08:00:00Z&se=2027-06-01T08:00:00Z&spr=https&"
                    "sv=2022-11-02&sr=c&sig=abc%2Bdef%3D",
                std::string(kAccount) + "/backups",
                "sp=racw&st=2026-12-01T08:00:00Z&se=2027-06-01T08:00:00Z&spr=https&sv=2022-11-02&"
                "sr=c&sig=abc%2Bdef%3D",
                false, "racw", UtcMoment(2027, 6, 1, 8)},
        UrlCase{"EscapedColonsAndFractionalSeconds",
                std::string(kAccount) + "/backups?se=2027-06-01T08%3A30%3A15.1234567Z&sp=cw&sig=x",
                std::string(kAccount) + "/backups",
                "se=2027-06-01T08%3A30%3A15.1234567Z&sp=cw&sig=x", false, "cw",
                UtcMoment(2027, 6, 1, 8, 30, 15)},
        UrlCase{"DateOnlyExpiryIsMidnightUtc", std::string(kAccount) + "/b?se=2027-02-28&sig=x",
                std::string(kAccount) + "/b", "se=2027-02-28&sig=x", false, std::nullopt,
                UtcMoment(2027, 2, 28)},
        UrlCase{"ExpiryWithAnOffset", std::string(kAccount) + "/b?se=2027-01-01T01:30+02:00&sig=x",
                std::string(kAccount) + "/b", "se=2027-01-01T01:30+02:00&sig=x", false,
                std::nullopt, UtcMoment(2026, 12, 31, 23, 30)},
        // Azurite and IP-style addresses carry the account in the path.
        UrlCase{"EmulatorWithTheAccountInThePath",
                "http://127.0.0.1:10000/devstoreaccount1/backups/?sp=cw&sig=x",
                "http://127.0.0.1:10000/devstoreaccount1/backups", "sp=cw&sig=x", true, "cw",
                std::nullopt},
        UrlCase{"SchemeInCapitals", "HTTPS://acct.blob.core.windows.net/b?sig=x",
                "HTTPS://acct.blob.core.windows.net/b", "sig=x", false, std::nullopt,
                std::nullopt}),
    CaseName());

struct BadUrlCase {
  const char* name;
  std::string url;
  std::string failure;
};

class BadSasUrlTest : public ::testing::TestWithParam<BadUrlCase> {};

TEST_P(BadSasUrlTest, SaysWhatIsWrongWithoutTheToken) {
  try {
    ReadAzureSasUrl(GetParam().url);
    FAIL() << "read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.what(), GetParam().failure);
    EXPECT_EQ(std::string(failure.what()).find("s3cr3t"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BadSasUrlTest,
    ::testing::Values(
        BadUrlCase{"Empty", "",
                   "AzureSasUrl is not set: write the container's URL with its SAS token"},
        BadUrlCase{"NoScheme", "acct.blob.core.windows.net/b?sig=s3cr3t",
                   "AzureSasUrl is not an https:// URL"},
        BadUrlCase{"OtherScheme", "ftp://acct/b?sig=s3cr3t", "AzureSasUrl is not an https:// URL"},
        BadUrlCase{"NoToken", std::string(kAccount) + "/backups",
                   "AzureSasUrl holds no SAS token (the part after \"?\"): generate a SAS for the "
                   "container"},
        BadUrlCase{"EmptyToken", std::string(kAccount) + "/backups?",
                   "AzureSasUrl holds no SAS token (the part after \"?\"): generate a SAS for the "
                   "container"},
        BadUrlCase{"NoSignature", std::string(kAccount) + "/backups?sp=cw&sv=2022-11-02",
                   "AzureSasUrl holds no signature (sig=): generate the SAS for the container "
                   "again"},
        BadUrlCase{"EmptySignature", std::string(kAccount) + "/backups?sp=cw&sig=",
                   "AzureSasUrl holds no signature (sig=): generate the SAS for the container "
                   "again"},
        // The account's URL with an account SAS: blobs would land nowhere.
        BadUrlCase{"NoContainer", std::string(kAccount) + "/?sig=s3cr3t",
                   "AzureSasUrl names no container: write the container's URL, "
                   "https://<account>.blob.core.windows.net/<container>?<SAS token>"},
        BadUrlCase{"NoHost", "https:///b?sig=s3cr3t",
                   "AzureSasUrl names no host to send to (write "
                   "https://<account>.blob.core.windows.net/<container>)"},
        BadUrlCase{"UserInfo", "https://user@acct/b?sig=s3cr3t",
                   "AzureSasUrl names no host to send to (write "
                   "https://<account>.blob.core.windows.net/<container>)"},
        BadUrlCase{"Fragment", std::string(kAccount) + "/b?sig=s3cr3t#x",
                   "AzureSasUrl holds a \"#\": copy the URL again"},
        BadUrlCase{"Space", std::string(kAccount) + "/b?sig=s3cr3t x",
                   "AzureSasUrl holds a space or a control character: copy the URL again, on one "
                   "line"},
        BadUrlCase{"UnreadableExpiry", std::string(kAccount) + "/b?se=2027-13-01&sig=s3cr3t",
                   "AzureSasUrl has an expiry se=2027-13-01 that is no date Azure reads: generate "
                   "the SAS again"},
        BadUrlCase{"ExpiryWithoutZone", std::string(kAccount) + "/b?se=2027-01-01T10:00&sig=s3cr3t",
                   "AzureSasUrl has an expiry se=2027-01-01T10:00 that is no date Azure reads: "
                   "generate the SAS again"}),
    CaseName());

TEST(SasPermissions, AreTheLettersOfSpOrAllWhenAPolicyHoldsThem) {
  const AzureContainer written = ReadAzureSasUrl(std::string(kAccount) + "/b?sp=cw&sig=x");
  EXPECT_TRUE(SasAllows(written, 'c'));
  EXPECT_TRUE(SasAllows(written, 'w'));
  EXPECT_FALSE(SasAllows(written, 'd'));
  const AzureContainer policy = ReadAzureSasUrl(std::string(kAccount) + "/b?si=nightly&sig=x");
  EXPECT_TRUE(SasAllows(policy, 'd'));
}

// --- The signature alone ------------------------------------------------------------

TEST(SasSignature, IsTheValueOfSigInTheQuery) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kAccount) + "/b?sp=cw&sig=abc%2Bdef%3D", "abc%2Bdef%3D"},
      {std::string(kAccount) + "/b?sig=first&se=2027-01-01", "first"},
      // The first of two, as the reader of the URL takes it.
      {std::string(kAccount) + "/b?sig=one&sig=two", "one"},
      {std::string(kAccount) + "/b?sp=cw&sig=x#frag", "x"},
      // Another letter case is no signature: the URL is refused for it.
      {std::string(kAccount) + "/b?sp=cw&SIG=x", ""},
      {std::string(kAccount) + "/b?sp=cw&xsig=x", ""},
      {std::string(kAccount) + "/b?sp=cw&sig=", ""},
      {std::string(kAccount) + "/sig=x", ""},
      {"", ""},
  };
  for (const auto& [url, signature] : cases) EXPECT_EQ(SasSignature(url), signature) << url;
}

}  // namespace
}  // namespace backup
