#include "distribution/mail/mail_address.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace backup {
namespace {

using testing::CaseName;

struct ToLineCase {
  std::string name;
  std::string toLine;
  std::vector<std::string> addresses;
};

void PrintTo(const ToLineCase& c, std::ostream* out) { *out << c.name; }

class RecipientAddressesTest : public ::testing::TestWithParam<ToLineCase> {};

TEST_P(RecipientAddressesTest, ReadsTheToLineAsAMailClientDoes) {
  EXPECT_EQ(RecipientAddresses(GetParam().toLine), GetParam().addresses) << GetParam().toLine;
}

INSTANTIATE_TEST_SUITE_P(
    ToLines, RecipientAddressesTest,
    ::testing::Values(
        ToLineCase{"OneAddress", "ops@example.org", {"ops@example.org"}},
        ToLineCase{"SurroundingSpaceIsTrimmed", " \tops@example.org  ", {"ops@example.org"}},
        ToLineCase{"CommasAndSemicolonsSeparate",
                   "a@example.org, b@example.org;c@example.org",
                   {"a@example.org", "b@example.org", "c@example.org"}},
        ToLineCase{"NameAndAngleAddress", "Ops Desk <ops@example.org>", {"ops@example.org"}},
        ToLineCase{"CommaInAQuotedName",
                   "\"Doe, John\" <john@example.org>, ops@example.org",
                   {"john@example.org", "ops@example.org"}},
        ToLineCase{"EscapedQuoteInAQuotedName",
                   "\"Say \\\"hi\\\", <x>\" <john@example.org>",
                   {"john@example.org"}},
        ToLineCase{"CommentsDoNotCount",
                   "ops@example.org (night shift, desk 2); Desk <d@example.org> (front)",
                   {"ops@example.org", "d@example.org"}},
        ToLineCase{"EmptyMailboxesAreSkipped", " , ops@example.org;; ,", {"ops@example.org"}},
        ToLineCase{"NothingGivesNoAddress", "", {}},
        ToLineCase{"WhiteSpaceInsideIsDropped",
                   "john doe@example.org, ops@example.org",
                   {"ops@example.org"}},
        ToLineCase{"LineBreakIsDropped", "ops@example.org\r\nRCPT TO:spy@example.net", {}},
        ToLineCase{
            "LineBreakInAngleAddressIsDropped", "<ops@example.org\nRCPT TO:spy@example.net>", {}},
        ToLineCase{
            "ControlCharacterIsDropped", "<ops\x01@example.org>, b@example.org", {"b@example.org"}},
        ToLineCase{"AngleBracketInsideIsDropped", "Ops <ops<@example.org>, a>b@example.org", {}},
        ToLineCase{"EmptyAngleAddressIsDropped", "Nobody <>", {}},
        ToLineCase{"TwoAngleAddressesAreDropped", "<a@example.org> <b@example.org>", {}},
        ToLineCase{"AddressWithoutAtIsDropped",
                   "Doe; John <john@example.org>, @example.org",
                   {"john@example.org"}},
        ToLineCase{"NonAsciiAddressIsKept", "jörg@exämple.org", {"jörg@exämple.org"}}),
    CaseName());

TEST(MailboxAddressTest, IsTheAngleAddressOrTheTrimmedText) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"backup@example.com", "backup@example.com"},
      {"  backup@example.com ", "backup@example.com"},
      {"Nightly Backup <backup@example.com>", "backup@example.com"},
      // One mailbox: a comma in it separates nothing.
      {"\"Backup, Nightly\" <backup@example.com>", "backup@example.com"},
      {"", std::nullopt},
      {"back up@example.com", std::nullopt},
      {"backup@example.com\r\nRSET", std::nullopt},
  };
  for (const auto& [mailbox, address] : cases) {
    EXPECT_EQ(MailboxAddress(mailbox), address) << mailbox;
  }
}

}  // namespace
}  // namespace backup
