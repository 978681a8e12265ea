#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/ascii.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"
#include "platform/text/web_address.h"
#include "platform/text/windows_path.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

struct CaseCase {
  const char* name;
  std::string text;
  std::string lower;
  std::string upper;
};

class AsciiCaseTest : public ::testing::TestWithParam<CaseCase> {};

TEST_P(AsciiCaseTest, FoldsOnlyAsciiLetters) {
  const CaseCase& c = GetParam();
  EXPECT_EQ(AsciiLowerCase(c.text), c.lower);
  EXPECT_EQ(AsciiUpperCase(c.text), c.upper);
}

INSTANTIATE_TEST_SUITE_P(Texts, AsciiCaseTest,
                         ::testing::Values(CaseCase{"Empty", "", "", ""},
                                           CaseCase{"Words", "Yes, TRUE", "yes, true", "YES, TRUE"},
                                           // The characters next to the letters in ASCII.
                                           CaseCase{"NeighboursOfTheLetters", "@[`{", "@[`{",
                                                    "@[`{"},
                                           CaseCase{"DigitsAndMarks", "0-9_.", "0-9_.", "0-9_."},
                                           // "Äö" in UTF-8: no byte of it is an ASCII letter.
                                           CaseCase{"LettersOutsideAsciiStay", "\xC3\x84\xC3\xB6",
                                                    "\xC3\x84\xC3\xB6", "\xC3\x84\xC3\xB6"}),
                         testing::CaseName());

TEST(AsciiLetterTest, KnowsTheLettersAndDigitsOfEveryCharacterType) {
  for (char c : std::string_view("azAZ")) EXPECT_TRUE(IsAsciiLetter(c)) << c;
  for (char c : std::string_view("@[`{09 \xC3")) EXPECT_FALSE(IsAsciiLetter(c)) << c;
  for (char c : std::string_view("09")) EXPECT_TRUE(IsAsciiDigit(c)) << c;
  for (char c : std::string_view("/:a")) EXPECT_FALSE(IsAsciiDigit(c)) << c;
  EXPECT_TRUE(IsAsciiLetter(L'q'));
  // U+00C4 and U+0141 fold to nothing of ASCII.
  EXPECT_FALSE(IsAsciiLetter(L'\u00C4'));
  EXPECT_FALSE(IsAsciiLetter(L'\u0141'));
  EXPECT_EQ(AsciiLower(L'Q'), L'q');
  EXPECT_EQ(AsciiUpper(L'\u00E4'), L'\u00E4');
}

struct ByteCase {
  const char* name;
  unsigned char byte;
  bool continuation;
};

class Utf8ContinuationTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Utf8ContinuationTest, TellsTheBytesThatStartNoCharacter) {
  const ByteCase& c = GetParam();
  EXPECT_EQ(IsUtf8Continuation(c.byte), c.continuation);
  EXPECT_EQ(IsUtf8Continuation(static_cast<char>(c.byte)), c.continuation);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8ContinuationTest,
                         ::testing::Values(ByteCase{"Nul", 0x00, false},
                                           ByteCase{"LastAscii", 0x7F, false},
                                           ByteCase{"FirstContinuation", 0x80, true},
                                           ByteCase{"LastContinuation", 0xBF, true},
                                           ByteCase{"FirstLeadOfTwo", 0xC0, false},
                                           ByteCase{"LeadOfFour", 0xF0, false},
                                           ByteCase{"AllBitsSet", 0xFF, false}),
                         testing::CaseName());

TEST(HexDigitsTest, NameTheLowestFourBits) {
  EXPECT_EQ(LowerHexDigit(0x0), '0');
  EXPECT_EQ(LowerHexDigit(0x9), '9');
  EXPECT_EQ(LowerHexDigit(0xA), 'a');
  EXPECT_EQ(LowerHexDigit(0xFF), 'f');
  EXPECT_EQ(UpperHexDigit(0xB), 'B');
  EXPECT_EQ(UpperHexDigit(0x1234567890ABCDEFull), 'F');
  EXPECT_EQ(UpperHexDigit(0x10), '0');
  for (char c : kLowerHexDigits) EXPECT_TRUE(IsLowerHexDigit(c)) << c;
  for (char c : std::string_view("/:`gAF")) EXPECT_FALSE(IsLowerHexDigit(c)) << c;
  EXPECT_TRUE(IsLowerHexDigit(L'e'));
  EXPECT_FALSE(IsLowerHexDigit(L'E'));
}

TEST(HexDigitsTest, ValueOfEitherCase) {
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(HexDigitValue(kLowerHexDigits[i]), static_cast<int>(i));
    EXPECT_EQ(HexDigitValue(kUpperHexDigits[i]), static_cast<int>(i));
  }
  // The neighbours of each range.
  for (char c : std::string_view("/:@G`g \xff")) EXPECT_EQ(HexDigitValue(c), -1) << c;
}

struct DriveCase {
  const char* name;
  std::string path;
  bool drive;
};

class StartsWithDriveTest : public ::testing::TestWithParam<DriveCase> {};

TEST_P(StartsWithDriveTest, ReadsTheLetterAndTheColon) {
  const DriveCase& c = GetParam();
  EXPECT_EQ(StartsWithDrive(std::string_view(c.path)), c.drive);
  const std::wstring wide(c.path.begin(), c.path.end());
  EXPECT_EQ(StartsWithDrive(std::wstring_view(wide)), c.drive);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StartsWithDriveTest,
    ::testing::Values(
        DriveCase{"FromTheTop", "D:\\Backup", true},
        DriveCase{"LowerCaseLetter", "d:\\Backup", true}, DriveCase{"DriveAlone", "Z:", true},
        DriveCase{"FromTheDrivesCurrentFolder", "D:Sales.zip", true}, DriveCase{"Empty", "", false},
        DriveCase{"LetterAlone", "D", false}, DriveCase{"DigitIsNoDrive", "1:\\a", false},
        DriveCase{"ColonFurtherOn", "ab:c", false}, DriveCase{"Share", "\\\\server\\share", false},
        DriveCase{"Relative", "Backup\\D:", false}),
    testing::CaseName());

TEST(WindowsFileNameTest, IsWhatFollowsTheLastSeparatorOrTheDrive) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"D:\\Backup\\Sales_Mon.zip", "Sales_Mon.zip"},
      {"D:/Backup/Sales_Mon.z01", "Sales_Mon.z01"},
      {"\\\\fs\\share/nightly\\Sales_Mon.zip", "Sales_Mon.zip"},
      {"D:Sales_Mon.zip", "Sales_Mon.zip"},
      {"Sales_Mon.zip", "Sales_Mon.zip"},
      {"a:b.zip", "b.zip"},
      // Past the drive, a ":" is part of the name, as a POSIX file has it.
      {"nightly/a:b.zip", "a:b.zip"},
      {"D:Sa:les_Mon.zip", "Sa:les_Mon.zip"},
      {"/srv/backup/Sa:les_Mon.zip", "Sa:les_Mon.zip"},
      {"D:\\Backup\\C:_Mon.zip", "C:_Mon.zip"},
      {"D:\\Backup\\", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(WindowsFileName(path), name) << path;
}

TEST(WebSchemeTest, HttpAndHttpsInAnyLetterCaseAlone) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://s3.example.com", "https"},
      {"HTTP://minio.local:9000", "http"},
      {"HtTpS://x/y?z", "https"},
      {"ftp://s3.example.com", ""},
      {"file:///C:/x", ""},
      {"s3.example.com", ""},
      {"https:/x", ""},
      {"xhttps://x", ""},
      {"", ""},
  };
  for (const auto& [address, scheme] : cases) {
    EXPECT_EQ(WebScheme(address), scheme) << address;
    EXPECT_EQ(IsWebAddress(address), !scheme.empty()) << address;
  }
}

// The port a failure's advice names is the one the address reaches, not
// the scheme's when the address names another.
TEST(WebPortTest, TheWrittenPortOrTheSchemes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://127.0.0.1:18099", "18099"},
      {"HTTPS://acct.blob.core.windows.net/backups", "443"},
      {"http://minio.local/bucket:x", "80"},
      {"https://user:pw@s3.example.com:9443/b?x=1:2", "9443"},
      {"http://[::1]:10000/devstoreaccount1/c", "10000"},
      {"https://[::1]/c", "443"},
      {"https://host:/c", "443"},
      {"ftp://host:21", ""},
  };
  for (const auto& [address, port] : cases) EXPECT_EQ(WebPort(address), port) << address;
}

TEST(Utf8Test, EncodesEachLengthAndReplacesWhatUtf8CannotHold) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'A', "A"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& [code, bytes] : cases) {
    std::string text;
    AppendUtf8(text, code);
    EXPECT_EQ(text, bytes) << static_cast<unsigned>(code);
  }
}

TEST(Utf8Test, DecodesOnlyWellFormedCharacters) {
  struct Case {
    std::string_view text;
    std::size_t length;
    char32_t codePoint;
  };
  const Case cases[] = {
      {"Ab", 1, U'A'},
      {"\xC3\xA9x", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xC0\x80", 0, 0},          // overlong
      {"\xE0\x80\xAF", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xE2\x82", 0, 0},          // cut short
      {"\xC3"
       "A",
       0, 0},          // no continuation
      {"\x80", 0, 0},  // a continuation alone
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Character read = DecodeUtf8Character(c.text);
    const std::string shown = ::testing::PrintToString(c.text);
    EXPECT_EQ(read.length, c.length) << shown;
    if (c.length > 0) {
      EXPECT_EQ(read.codePoint, c.codePoint) << shown;
    }
  }
}

}  // namespace
}  // namespace backup
