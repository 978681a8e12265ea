#include "distribution/telegram/bot_api_answer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/case_name.h"

namespace backup {
namespace {

struct ReadCase {
  const char* name;
  std::string json;
  bool ok;
  std::string description;
  std::map<std::string, std::string> result;
};

void PrintTo(const ReadCase& shown, std::ostream* out) { *out << shown.name; }

class ReadAnswer : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnswer, TakesTheFieldsRead) {
  const std::optional<BotApiAnswer> answer = ReadBotApiAnswer(GetParam().json);
  ASSERT_TRUE(answer.has_value()) << GetParam().json;
  EXPECT_EQ(answer->ok, GetParam().ok);
  EXPECT_EQ(answer->description, GetParam().description);
  EXPECT_EQ(answer->result, GetParam().result);
}

// Arrays nested `depth` deep as the value of "a".
std::string Nested(std::size_t depth) {
  return "{\"ok\":true,\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    BotApi, ReadAnswer,
    ::testing::Values(
        ReadCase{"GetMe",
                 R"({"ok":true,"result":{"id":42,"is_bot":true,"first_name":"Backup Bot",)"
                 R"("username":"backup_bot","can_join_groups":false}})",
                 true,
                 "",
                 {{"id", "42"},
                  {"is_bot", "true"},
                  {"first_name", "Backup Bot"},
                  {"username", "backup_bot"},
                  {"can_join_groups", "false"}}},
        ReadCase{"Refusal",
                 R"({"ok":false,"error_code":401,"description":"Unauthorized"})",
                 false,
                 "Unauthorized",
                 {}},
        ReadCase{"NumbersAsWritten",
                 R"({"ok":true,"result":{"id":-1001234567890,"f":0.5e-3,"g":1E+2}})",
                 true,
                 "",
                 {{"id", "-1001234567890"}, {"f", "0.5e-3"}, {"g", "1E+2"}}},
        ReadCase{
            "EscapesUndone",
            R"({"ok":true,"result":{"title":"Ums\u00e4tze \ud83d\udcbe \"q\" \\ \/ \n\t\b\f\r"}})",
            true,
            "",
            {{"title", "Umsätze \xF0\x9F\x92\xBE \"q\" \\ / \n\t\b\f\r"}}},
        ReadCase{"UnpairedSurrogatesReplaced",
                 R"({"ok":true,"result":{"a":"\udcbe","b":"\ud83dx","c":"\ud83d\u0041"}})",
                 true,
                 "",
                 {{"a", "\xEF\xBF\xBD"},
                  {"b", "\xEF\xBF\xBDx"},
                  {"c",
                   "\xEF\xBF\xBD"
                   "A"}}},
        ReadCase{"UnescapedUtf8Kept",
                 "{\"ok\":true,\"result\":{\"title\":\"Sicherung \xC3\xBC\"}}",
                 true,
                 "",
                 {{"title", "Sicherung \xC3\xBC"}}},
        ReadCase{"NestedValuesAndNullsLeftOut",
                 R"({"ok":true,"result":{"photo":{"small_file_id":"x"},"active_usernames":)"
                 R"(["a","b"],"title":"T","bio":null}})",
                 true,
                 "",
                 {{"title", "T"}}},
        ReadCase{"ResultThatIsNoObject", R"({"ok":true,"result":true})", true, "", {}},
        ReadCase{"DescriptionThatIsNoString", R"({"ok":false,"description":5})", false, "", {}},
        ReadCase{
            "WhiteSpaceAnywhere",
            " \r\n{ \"ok\" :\ttrue , \"result\" : { \"a\" : [ 1 , { } ] , \"b\" : \"c\" } } \n",
            true,
            "",
            {{"b", "c"}}},
        ReadCase{"LaterOfTwoNamesCounts", R"({"ok":false,"ok":true})", true, "", {}},
        ReadCase{"DeepestNesting", Nested(64), true, "", {}}),
    testing::CaseName());

struct RefusedCase {
  const char* name;
  std::string json;
};

void PrintTo(const RefusedCase& shown, std::ostream* out) { *out << shown.name; }

class RefusedAnswer : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAnswer, IsNoAnswer) {
  EXPECT_FALSE(ReadBotApiAnswer(GetParam().json).has_value()) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    BotApi, RefusedAnswer,
    ::testing::Values(RefusedCase{"Empty", ""}, RefusedCase{"HtmlErrorPage", "<html>502</html>"},
                      RefusedCase{"Array", R"([{"ok":true}])"},
                      RefusedCase{"OkThatIsANumber", R"({"ok":1})"},
                      RefusedCase{"NoOk", R"({"result":{}})"},
                      RefusedCase{"CutOff", R"({"ok":true,"result":{"id":4)"},
                      RefusedCase{"TextAfterTheObject", R"({"ok":true} {})"},
                      RefusedCase{"TrailingComma", R"({"ok":true,})"},
                      RefusedCase{"NameNotQuoted", R"({ok:true})"},
                      RefusedCase{"ControlCharacterInAString", "{\"ok\":true,\"d\":\"a\nb\"}"},
                      RefusedCase{"UnknownEscape", R"({"ok":true,"d":"\x41"})"},
                      RefusedCase{"ShortUnicodeEscape", R"({"ok":true,"d":"\u00e"})"},
                      RefusedCase{"LeadingZero", R"({"ok":true,"n":01})"},
                      RefusedCase{"FractionWithoutDigits", R"({"ok":true,"n":1.})"},
                      RefusedCase{"LoneMinus", R"({"ok":true,"n":-})"},
                      RefusedCase{"MisspeltLiteral", R"({"ok":tru})"},
                      RefusedCase{"TooDeep", Nested(65)}),
    testing::CaseName());

}  // namespace
}  // namespace backup
