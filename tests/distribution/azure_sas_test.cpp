#include "distribution/azure_sas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "distribution/azure_blob.h"
#include "distribution/mail_encoding.h"
#include "platform/failure.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

using namespace std::chrono;
using testing::CaseName;

constexpr const char* kAccount = "https://acct.blob.core.windows.net";

sys_seconds At(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return sys_seconds{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm} + seconds{ss};
}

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
                false, "racw", At(2027, 6, 1, 8)},
        UrlCase{"EscapedColonsAndFractionalSeconds",
                std::string(kAccount) + "/backups?se=2027-06-01T08%3A30%3A15.1234567Z&sp=cw&sig=x",
                std::string(kAccount) + "/backups",
                "se=2027-06-01T08%3A30%3A15.1234567Z&sp=cw&sig=x", false, "cw",
                At(2027, 6, 1, 8, 30, 15)},
        UrlCase{"DateOnlyExpiryIsMidnightUtc", std::string(kAccount) + "/b?se=2027-02-28&sig=x",
                std::string(kAccount) + "/b", "se=2027-02-28&sig=x", false, std::nullopt,
                At(2027, 2, 28)},
        UrlCase{"ExpiryWithAnOffset", std::string(kAccount) + "/b?se=2027-01-01T01:30+02:00&sig=x",
                std::string(kAccount) + "/b", "se=2027-01-01T01:30+02:00&sig=x", false,
                std::nullopt, At(2026, 12, 31, 23, 30)},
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

// --- Blob addresses ----------------------------------------------------------------

TEST(BlobUrl, EncodesTheNameAndPutsTheOperationBeforeTheToken) {
  const AzureContainer container = ReadAzureSasUrl(std::string(kAccount) + "/b?sp=cw&sig=x");
  EXPECT_EQ(BlobUrl(container, "Sales_Mon.zip"),
            std::string(kAccount) + "/b/Sales_Mon.zip?sp=cw&sig=x");
  EXPECT_EQ(BlobUrl(container, "Ventes été #1.z01", "comp=block&blockid=YQ%3D%3D"),
            std::string(kAccount) +
                "/b/Ventes%20%C3%A9t%C3%A9%20%231.z01?comp=block&blockid=YQ%3D%3D&sp=cw&sig=x");
}

// --- Expiry ------------------------------------------------------------------------

struct ExpiryCase {
  const char* name;
  std::optional<sys_seconds> expiry;
  bool expired;
  std::string text;
};

class SasExpiryTest : public ::testing::TestWithParam<ExpiryCase> {};

const sys_seconds kNow = At(2026, 12, 19, 10, 0);

TEST_P(SasExpiryTest, WarnsTwoWeeksAheadAndFailsOnceExpired) {
  AzureContainer container;
  container.expiry = GetParam().expiry;
  const SasExpiry judged = JudgeSasExpiry(container, kNow);
  EXPECT_EQ(judged.expired, GetParam().expired);
  EXPECT_EQ(judged.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Expiries, SasExpiryTest,
    ::testing::Values(
        ExpiryCase{"Unknown", std::nullopt, false, ""},
        ExpiryCase{"FarAhead", At(2027, 6, 1), false, ""},
        ExpiryCase{"JustOverTwoWeeks", kNow + days{14} + seconds{1}, false, ""},
        ExpiryCase{"InTwoWeeks", kNow + days{14}, false,
                   "the SAS token of AzureSasUrl expires on 2027-01-02 10:00 UTC: generate a new "
                   "one before then and write its URL to AzureSasUrl"},
        ExpiryCase{"InASecond", kNow + seconds{1}, false,
                   "the SAS token of AzureSasUrl expires on 2026-12-19 10:00 UTC: generate a new "
                   "one before then and write its URL to AzureSasUrl"},
        ExpiryCase{"Now", kNow, true,
                   "the SAS token of AzureSasUrl expired on 2026-12-19 10:00 UTC: generate a new "
                   "one for the container (with create and write permissions) and write its URL "
                   "to AzureSasUrl"},
        ExpiryCase{"LastYear", At(2025, 12, 31, 23, 59, 59), true,
                   "the SAS token of AzureSasUrl expired on 2025-12-31 23:59 UTC: generate a new "
                   "one for the container (with create and write permissions) and write its URL "
                   "to AzureSasUrl"}),
    CaseName());

// --- Blocks ------------------------------------------------------------------------

// Every id of a blob has one length, the length of the ids that earlier
// versions left uncommitted too, and no two uploads name a block alike.
TEST(BlockId, EveryIdOfABlobHasOneLengthAndIsDistinct) {
  const std::string earlierLength = Base64("block-000000");
  std::set<std::string> ids;
  std::set<std::string> marks;
  for (int upload = 0; upload < 50; ++upload) {
    const std::string mark = NewUploadMark();
    EXPECT_EQ(mark.size(), kUploadMarkLength);
    marks.insert(mark);
    for (const std::size_t index : {0u, 1u, 9u, 10u, 49999u, 99999u}) {
      const std::string id = BlockId(mark, index);
      EXPECT_EQ(id.size(), earlierLength.size()) << mark << " " << index;
      ids.insert(id);
    }
  }
  EXPECT_EQ(marks.size(), 50u);
  EXPECT_EQ(ids.size(), 50u * 6u);
  EXPECT_EQ(BlockId("AbC1234", 7), Base64("AbC123400007"));
}

TEST(BlockListBody, CommitsTheNewBlocksOfItsUploadInOrder) {
  EXPECT_EQ(BlockListBody("AbC1234", 2),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BlockList>\n"
            "  <Uncommitted>" +
                Base64("AbC123400000") +
                "</Uncommitted>\n"
                "  <Uncommitted>" +
                Base64("AbC123400001") + "</Uncommitted>\n</BlockList>\n");
}

// --- Answers -----------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  TransferAnswer answer;
  std::string text;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesTheStatusTheCodeAndTheMessage) {
  EXPECT_EQ(AzureRefusal(GetParam().answer), GetParam().text);
}

constexpr const char* kAuthDocument =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>AuthenticationFailed</Code>"
    "<Message>Server failed to authenticate the request. Make sure the value of the Authorization "
    "header is formed correctly &amp; includes the signature.\nRequestId:1f0e\nTime:2026-12-19T10:"
    "00:00.0000000Z</Message><AuthenticationErrorDetail>Signature did not match.</"
    "AuthenticationErrorDetail></Error>";

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalTest,
    ::testing::Values(
        RefusalCase{"HeaderAndDocument",
                    {403, kAuthDocument, {"x-ms-error-code: AuthenticationFailed"}},
                    "403 AuthenticationFailed: Server failed to authenticate the request. Make "
                    "sure the value of the Authorization header is formed correctly & includes "
                    "the signature."},
        RefusalCase{"DocumentAlone",
                    {404,
                     "<Error><Code>ContainerNotFound</Code><Message>The specified container does "
                     "not exist.</Message></Error>",
                     {}},
                    "404 ContainerNotFound: The specified container does not exist."},
        // A HEAD answer, or a proxy's page: the header, or nothing but the
        // status.
        RefusalCase{"HeaderAlone",
                    {409, "", {"X-MS-Error-Code:  BlobImmutableDueToPolicy "}},
                    "409 BlobImmutableDueToPolicy"},
        RefusalCase{"NothingButTheStatus", {502, "<html>Bad Gateway</html>", {}}, "502"}),
    CaseName());

}  // namespace
}  // namespace backup
