#include "production/command_quoting.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace backup {
namespace {

// Each text through all three quotings, so that a character doubled by the
// wrong one shows as well as one missed by the right one.
struct QuotingCase {
  const char* name;
  std::string text;
  std::string sqlIdentifier;
  std::string sqlString;
  std::string powerShell;
};

class QuotingTest : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(QuotingTest, DoublesExactlyItsOwnQuotes) {
  const QuotingCase& c = GetParam();
  EXPECT_EQ(QuoteSqlIdentifier(c.text), c.sqlIdentifier);
  EXPECT_EQ(QuoteSqlString(c.text), c.sqlString);
  EXPECT_EQ(QuotePowerShellString(c.text), c.powerShell);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuotingTest,
    ::testing::Values(
        QuotingCase{"Empty", "", "[]", "''", "''"},
        QuotingCase{"PlainName", "Sales", "[Sales]", "'Sales'", "'Sales'"},
        QuotingCase{"ClosingBracketsAreDoubledOnlyInTheIdentifier", "a]b]]", "[a]]b]]]]]",
                    "'a]b]]'", "'a]b]]'"},
        QuotingCase{"OpeningBracketStaysSingle", "[x", "[[x]", "'[x'", "'[x'"},
        QuotingCase{"ApostrophesAreDoubledInBothStrings", "O'Brien''s", "[O'Brien''s]",
                    "'O''Brien''''s'", "'O''Brien''''s'"},
        QuotingCase{"LeftSingleQuotationMark", "a\xE2\x80\x98z", "[a\xE2\x80\x98z]",
                    "'a\xE2\x80\x98z'", "'a\xE2\x80\x98\xE2\x80\x98z'"},
        QuotingCase{"RightSingleQuotationMark", "a\xE2\x80\x99z", "[a\xE2\x80\x99z]",
                    "'a\xE2\x80\x99z'", "'a\xE2\x80\x99\xE2\x80\x99z'"},
        QuotingCase{"SingleLowNineQuotationMark", "a\xE2\x80\x9Az", "[a\xE2\x80\x9Az]",
                    "'a\xE2\x80\x9Az'", "'a\xE2\x80\x9A\xE2\x80\x9Az'"},
        QuotingCase{"SingleHighReversedNineQuotationMark", "a\xE2\x80\x9Bz", "[a\xE2\x80\x9Bz]",
                    "'a\xE2\x80\x9Bz'", "'a\xE2\x80\x9B\xE2\x80\x9Bz'"},
        QuotingCase{"MixedQuotesEachDoubledAsItself", "'\xE2\x80\x99'", "['\xE2\x80\x99']",
                    "'''\xE2\x80\x99'''", "'''\xE2\x80\x99\xE2\x80\x99'''"},
        // U+2017 and U+201C share the first two bytes with the quotes above.
        QuotingCase{"NeighboursOfTheQuotesAreUnaffected",
                    "\xE2\x80\x97\xE2\x80\x9C\xE2\x80\x9D\xC3\xA4\xE2\x80",
                    "[\xE2\x80\x97\xE2\x80\x9C\xE2\x80\x9D\xC3\xA4\xE2\x80]",
                    "'\xE2\x80\x97\xE2\x80\x9C\xE2\x80\x9D\xC3\xA4\xE2\x80'",
                    "'\xE2\x80\x97\xE2\x80\x9C\xE2\x80\x9D\xC3\xA4\xE2\x80'"},
        QuotingCase{"ExpansionCharactersAreLeftAlone", "$(x) `$y \"z\"", "[$(x) `$y \"z\"]",
                    "'$(x) `$y \"z\"'", "'$(x) `$y \"z\"'"},
        QuotingCase{"WindowsPath", "D:\\Backup\\Sales.bak", "[D:\\Backup\\Sales.bak]",
                    "'D:\\Backup\\Sales.bak'", "'D:\\Backup\\Sales.bak'"}),
    testing::CaseName());

}  // namespace
}  // namespace backup
