#include "distribution/mail/mail_message.h"

#include <gtest/gtest.h>

#include "distribution/mail_encoding.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"

namespace backup {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;
using testing::CaseName;

system_clock::time_point At(long long secondsSinceEpoch) {
  return system_clock::time_point(seconds(secondsSinceEpoch));
}

TEST(Base64Test, MatchesTheKnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Bytes above 0x7F must not be taken as negative numbers.
      {"\xff\xff\xfe", "///+"},
      {std::string("\0\x80", 2), "AIA="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(Base64(bytes), encoded) << bytes;
}

TEST(EncodedWordsTest, ShortTextIsOneWord) {
  EXPECT_EQ(EncodedWords("\xC3\x89t\xC3\xA9"), std::vector<std::string>{"=?UTF-8?B?w4l0w6k=?="});
  EXPECT_EQ(EncodedWords(""), std::vector<std::string>{});
}

struct LongTextCase {
  std::string name;
  std::string text;
};

void PrintTo(const LongTextCase& c, std::ostream* out) { *out << c.name; }

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class EncodedWordsSplitTest : public ::testing::TestWithParam<LongTextCase> {};

// Each word short enough for a 76-character line after "Subject: ", each
// decodable on its own into whole characters, and together the whole text.
TEST_P(EncodedWordsSplitTest, WordsAreShortAndHoldWholeCharacters) {
  const std::string& text = GetParam().text;
  const std::vector<std::string> words = EncodedWords(text);
  ASSERT_GT(words.size(), 1u);
  std::string joined;
  for (const std::string& word : words) {
    EXPECT_LE(("Subject: " + word).size(), 76u) << word;
    const std::optional<std::string> decoded = testing::DecodeEncodedWords(word);
    ASSERT_TRUE(decoded.has_value()) << word;
    ASSERT_FALSE(decoded->empty());
    EXPECT_NE(static_cast<unsigned char>(decoded->front()) & 0xC0, 0x80) << word;
    joined += *decoded;
  }
  EXPECT_EQ(joined, text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EncodedWordsSplitTest,
    ::testing::Values(LongTextCase{"Ascii", Repeated("Sales ", 20)},
                      LongTextCase{"TwoByteCharacters", Repeated("\xC3\xA9", 40)},
                      // 39 bytes per word: one ASCII byte first puts a
                      // character across every word boundary.
                      LongTextCase{"ThreeByteCharactersOffByOne",
                                   "x" + Repeated("\xE6\x97\xA5", 40)},
                      LongTextCase{"FourByteCharacters", "ab" + Repeated("\xF0\x9F\x93\xA6", 30)}),
    CaseName());

TEST(ExtendedParameterValueTest, KeepsOnlyPlainCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Sales_Mon.zip", "UTF-8''Sales_Mon.zip"},
      {"\xC3\x89t\xC3\xA9.zip", "UTF-8''%C3%89t%C3%A9.zip"},
      {"a b\n%\"';.zip", "UTF-8''a%20b%0A%25%22%27%3B.zip"},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ExtendedParameterValue(text), value) << text;
}

TEST(MailDateTest, IsRfc5322InUtc) {
  const std::pair<long long, const char*> cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {1709251199, "Thu, 29 Feb 2024 23:59:59 +0000"},
      {1736215384, "Tue, 07 Jan 2025 02:03:04 +0000"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(MailDate(At(time)), text);
  // Parts of a second are dropped, never rounded up.
  EXPECT_EQ(MailDate(At(59) + std::chrono::milliseconds(999)), "Thu, 01 Jan 1970 00:00:59 +0000");
}

TEST(MessageIdTest, IsTimeAndRandomAtTheSendersDomain) {
  const std::tuple<const char*, std::uint64_t, const char*> cases[] = {
      {"backup@example.com", 0x1234, "<1700000000.0000000000001234@example.com>"},
      {"backup@mail.example-1.com", 0xFEDCBA9876543210,
       "<1700000000.fedcba9876543210@mail.example-1.com>"},
      {"", 1, "<1700000000.0000000000000001@localhost>"},
      {"backup@[127.0.0.1]", 1, "<1700000000.0000000000000001@localhost>"},
  };
  for (const auto& [sender, random, id] : cases) {
    EXPECT_EQ(MessageId(sender, At(1700000000), random), id) << sender;
  }
}

struct HeaderCase {
  std::string name;
  MailFields fields;
  std::vector<std::string> lines;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

MailFields Fields(std::string from, std::string to, std::string subject) {
  return {std::move(from), std::move(to), std::move(subject), At(0), "<1.2@example.com>"};
}

const std::string kDateLine = "Date: Thu, 01 Jan 1970 00:00:00 +0000";
const std::string kIdLine = "Message-ID: <1.2@example.com>";

class MailHeaderLinesTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MailHeaderLinesTest, ComposesTheFields) {
  EXPECT_EQ(MailHeaderLines(GetParam().fields), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, MailHeaderLinesTest,
    ::testing::Values(
        HeaderCase{"AllFields",
                   Fields("b@example.com", "\"Doe, John\" <j@example.org>; ops@example.org",
                          "Database Backup - Sales_Mon"),
                   {"From: b@example.com", "To: \"Doe, John\" <j@example.org>; ops@example.org",
                    "Subject: Database Backup - Sales_Mon", kDateLine, kIdLine}},
        HeaderCase{"LineFeedInToLeavesToOut",
                   Fields("b@example.com", "ops@example.org\nBcc: spy@example.net", "S"),
                   {"From: b@example.com", "Subject: S", kDateLine, kIdLine}},
        HeaderCase{"CarriageReturnInFromLeavesFromOut",
                   Fields("b@example.com\rBcc: spy@example.net", "ops@example.org", "S"),
                   {"To: ops@example.org", "Subject: S", kDateLine, kIdLine}},
        HeaderCase{"LineFeedInNonAsciiSubjectLeavesSubjectOut",
                   Fields("b@example.com", "ops@example.org", "\xC3\xA9\nBcc: spy@example.net"),
                   {"From: b@example.com", "To: ops@example.org", kDateLine, kIdLine}},
        HeaderCase{"NonAsciiSubjectIsEncodedAndFolded",
                   Fields("b@example.com", "ops@example.org",
                          "Database Backup - Comptabilit\xC3\xA9_G\xC3\xA9n\xC3\xA9rale_Mon"),
                   {"From: b@example.com", "To: ops@example.org",
                    "Subject: =?UTF-8?B?RGF0YWJhc2UgQmFja3VwIC0gQ29tcHRhYmlsaXTDqV9Hw6luw6ly?=",
                    " =?UTF-8?B?YWxlX01vbg==?=", kDateLine, kIdLine}},
        HeaderCase{"ControlCharacterInSubjectIsEncoded",
                   Fields("b@example.com", "ops@example.org", "a\tb"),
                   {"From: b@example.com", "To: ops@example.org",
                    "Subject: =?UTF-8?B?YQli?=", kDateLine, kIdLine}}),
    CaseName());

TEST(AttachmentDispositionTest, QuotesPlainNamesAndEncodesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"Sales_Mon.zip", "Content-Disposition: attachment; filename=\"Sales_Mon.zip\""},
      {"a\"b\\c.zip", "Content-Disposition: attachment; filename=\"a\\\"b\\\\c.zip\""},
      // Within quotes, separators of the field are plain characters.
      {"Sa:les;x=1, 'y'.zip", "Content-Disposition: attachment; filename=\"Sa:les;x=1, 'y'.zip\""},
      {"Sa:l\xC3\xA9s;'y'.zip",
       "Content-Disposition: attachment; filename*=UTF-8''Sa%3Al%C3%A9s%3B%27y%27.zip"},
      {"Ventes_\xC3\x89t\xC3\xA9.zip",
       "Content-Disposition: attachment; filename*=UTF-8''Ventes_%C3%89t%C3%A9.zip"},
      // A line break cannot start a field of its own.
      {"a\nBcc: x.zip", "Content-Disposition: attachment; filename*=UTF-8''a%0ABcc%3A%20x.zip"},
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(AttachmentDisposition(name), line) << name;
}

}  // namespace
}  // namespace backup
