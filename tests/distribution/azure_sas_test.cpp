#include "distribution/storage/azure/azure_sas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "distribution/mail_encoding.h"
#include "distribution/storage/azure/azure_blob.h"
#include "platform/failure.h"
#include "tests/support/case_name.h"
#include "tests/support/utc_moment.h"

namespace backup {
namespace {

using namespace std::chrono;
using testing::CaseName;

constexpr const char* kAccount = "https://acct.blob.core.windows.net";

using testing::UtcMoment;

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

const sys_seconds kNow = UtcMoment(2026, 12, 19, 10, 0);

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
        ExpiryCase{"FarAhead", UtcMoment(2027, 6, 1), false, ""},
        ExpiryCase{"JustOverTwoWeeks", kNow + days{14} + seconds{1}, false, ""},
        ExpiryCase{"InTwoWeeks", kNow + days{14}, false,
                   "the SAS token of AzureSasUrl expires on 2027-01-02 10:00 UTC: generate a new "
                   "one before then and write its URL to AzureSasUrl"},
        ExpiryCase{"InASecond", kNow + seconds{1}, false,
                   "the SAS token of AzureSasUrl expires on 2026-12-19 10:00 UTC: generate a new "
                   "one before then and write its URL to AzureSasUrl"},
        ExpiryCase{"Now", kNow, true,
                   "the SAS token of AzureSasUrl expired on 2026-12-19 10:00 UTC: generate a new "
                   "one for the container (with write permission, sp=w) and write its URL to "
                   "AzureSasUrl"},
        ExpiryCase{"LastYear", UtcMoment(2025, 12, 31, 23, 59, 59), true,
                   "the SAS token of AzureSasUrl expired on 2025-12-31 23:59 UTC: generate a new "
                   "one for the container (with write permission, sp=w) and write its URL to "
                   "AzureSasUrl"}),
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
