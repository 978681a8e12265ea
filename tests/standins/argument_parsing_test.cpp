// The stand-ins prove that the backup calls each program exactly right, so
// what they accept and what they refuse, with which message, is checked
// here case by case.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/standins/powershell_standin.h"
#include "tests/standins/sqlcmd_standin.h"
#include "tests/standins/winrar_standin.h"
#include "tests/support/case_name.h"

namespace backup::standins {
namespace {

using backup::testing::CaseName;

// The UsageError's text, or a note that the input was accepted.
std::string Refusal(const std::function<void()>& parse) {
  try {
    parse();
  } catch (const UsageError& error) {
    return error.what();
  }
  return "(accepted)";
}

const std::string kStatement = "BACKUP DATABASE [Sales] TO DISK='D:\\B\\Sales.bak' WITH INIT";
const std::string kCommand =
    "Compress-Archive -LiteralPath 'D:\\B\\Sales.bak' -DestinationPath 'D:\\B\\Sales_Mon.zip' "
    "-Force";

// --- sqlcmd: the BACKUP statement --------------------------------------------

struct StatementCase {
  const char* name;
  std::string statement;
  BackupStatement expected;
};

class AcceptedStatement : public ::testing::TestWithParam<StatementCase> {};

TEST_P(AcceptedStatement, UndoesTheQuoting) {
  EXPECT_EQ(ParseBackupStatement(GetParam().statement), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, AcceptedStatement,
    ::testing::Values(
        StatementCase{"Plain", kStatement, {"Sales", "D:\\B\\Sales.bak"}},
        StatementCase{"DoubledBracketInsideName",
                      "BACKUP DATABASE [Sa]]les] TO DISK='x.bak' WITH INIT",
                      {"Sa]les", "x.bak"}},
        StatementCase{"DoubledBracketEndingName",
                      "BACKUP DATABASE [Sales]]] TO DISK='x.bak' WITH INIT",
                      {"Sales]", "x.bak"}},
        StatementCase{"DoubledQuoteInsidePath",
                      "BACKUP DATABASE [S] TO DISK='D:\\O''Brien\\S.bak' WITH INIT",
                      {"S", "D:\\O'Brien\\S.bak"}},
        StatementCase{"DoubledQuoteEndingPath",
                      "BACKUP DATABASE [S] TO DISK='D:\\x''' WITH INIT",
                      {"S", "D:\\x'"}},
        StatementCase{"EachDelimiterIsOrdinaryInTheOtherToken",
                      "BACKUP DATABASE [O'Brien] TO DISK='D:\\[a]\\S.bak' WITH INIT",
                      {"O'Brien", "D:\\[a]\\S.bak"}},
        StatementCase{"NonAsciiKeptAsItIs",
                      "BACKUP DATABASE [Umsätze] TO DISK='D:\\Sicherung\\Umsätze.bak' WITH INIT",
                      {"Umsätze", "D:\\Sicherung\\Umsätze.bak"}},
        StatementCase{"WithChecksum",
                      "BACKUP DATABASE [S] TO DISK='x.bak' WITH INIT, CHECKSUM",
                      {"S", "x.bak", true}},
        StatementCase{"Verification",
                      "RESTORE VERIFYONLY FROM DISK='D:\\O''Brien\\S.bak' WITH CHECKSUM",
                      {"", "D:\\O'Brien\\S.bak", false, true}}),
    CaseName());

struct RefusedTextCase {
  const char* name;
  std::string text;
  std::string message;
};

class RefusedStatement : public ::testing::TestWithParam<RefusedTextCase> {};

TEST_P(RefusedStatement, NamesTheFault) {
  EXPECT_EQ(Refusal([] { ParseBackupStatement(GetParam().text); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, RefusedStatement,
    ::testing::Values(
        RefusedTextCase{"KeywordsInLowerCase", "backup database [S] TO DISK='x' WITH INIT",
                        "expected \"BACKUP DATABASE [\" at the start of the statement, found "
                        "\"backup database [S] TO DISK='x' WITH INIT\""},
        RefusedTextCase{"UndoubledBracketEndsTheName",
                        "BACKUP DATABASE [Sa]les] TO DISK='x' WITH INIT",
                        "expected \"] TO DISK='\" after the database name, found "
                        "\"]les] TO DISK='x' WITH INIT\""},
        RefusedTextCase{"UndoubledQuoteEndsThePath",
                        "BACKUP DATABASE [S] TO DISK='O'Brien' WITH INIT",
                        "expected \"' WITH INIT\" after the backup path, found \"'Brien' WITH "
                        "INIT\""},
        RefusedTextCase{"UnicodeLiteral", "BACKUP DATABASE [S] TO DISK=N'x' WITH INIT",
                        "expected \"] TO DISK='\" after the database name, found "
                        "\"] TO DISK=N'x' WITH INIT\""},
        RefusedTextCase{"TwoSpaces", "BACKUP DATABASE [S]  TO DISK='x' WITH INIT",
                        "expected \"] TO DISK='\" after the database name, found "
                        "\"]  TO DISK='x' WITH INIT\""},
        RefusedTextCase{"WithoutInit", "BACKUP DATABASE [S] TO DISK='x'",
                        "expected \"' WITH INIT\" after the backup path, found \"'\""},
        RefusedTextCase{"TrailingSemicolon", "BACKUP DATABASE [S] TO DISK='x' WITH INIT;",
                        "unexpected text after WITH INIT: \";\""},
        RefusedTextCase{"NameNotClosed", "BACKUP DATABASE [Sales",
                        "the database name is not closed"},
        RefusedTextCase{"PathNotClosed", "BACKUP DATABASE [S] TO DISK='x WITH INIT",
                        "the backup path is not closed"},
        RefusedTextCase{"EmptyName", "BACKUP DATABASE [] TO DISK='x' WITH INIT",
                        "the database name is empty"},
        RefusedTextCase{"EmptyPath", "BACKUP DATABASE [S] TO DISK='' WITH INIT",
                        "the backup path is empty"},
        RefusedTextCase{"ChecksumWithSemicolon",
                        "BACKUP DATABASE [S] TO DISK='x' WITH INIT, CHECKSUM;",
                        "unexpected text after WITH INIT: \", CHECKSUM;\""},
        RefusedTextCase{"VerificationWithoutChecksum", "RESTORE VERIFYONLY FROM DISK='x'",
                        "expected \"' WITH CHECKSUM\" after the backup path, found \"'\""},
        RefusedTextCase{"VerificationOfNoPath", "RESTORE VERIFYONLY FROM DISK='' WITH CHECKSUM",
                        "the backup path is empty"}),
    CaseName());

// --- sqlcmd: the arguments ----------------------------------------------------

TEST(SqlcmdArguments, WindowsLoginHasNoUser) {
  EXPECT_EQ(
      ParseSqlcmdArguments({"-S", "HOST\\SQLEXPRESS", "-E", "-b", "-x", "-Q", kStatement}),
      (SqlcmdCall{"HOST\\SQLEXPRESS", std::nullopt, {"Sales", "D:\\B\\Sales.bak"}, std::nullopt}));
}

TEST(SqlcmdArguments, SqlLoginNamesTheUser) {
  EXPECT_EQ(ParseSqlcmdArguments({"-S", "db1", "-U", "backup", "-b", "-x", "-Q", kStatement}),
            (SqlcmdCall{"db1", "backup", {"Sales", "D:\\B\\Sales.bak"}, std::nullopt}));
}

TEST(SqlcmdArguments, EmptyServerAndUserAreGivenAsTheyAre) {
  EXPECT_EQ(ParseSqlcmdArguments({"-S", "", "-U", "", "-b", "-x", "-Q", kStatement}),
            (SqlcmdCall{"", "", {"Sales", "D:\\B\\Sales.bak"}, std::nullopt}));
}

const std::string kQuery =
    "SET NOCOUNT ON; SELECT 'backup-check', ISNULL(DB_ID(N'O''Brien'), 0), "
    "ISNULL(HAS_PERMS_BY_NAME(N'O''Brien', 'DATABASE', 'BACKUP DATABASE'), 0), CASE WHEN "
    "HAS_PERMS_BY_NAME(NULL, NULL, 'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', "
    "'DATABASE', 'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()";

TEST(SqlcmdArguments, PreflightQueryNamesItsDatabase) {
  const SqlcmdCall expected{"db1", "backup", {}, "O'Brien"};
  EXPECT_EQ(ParseSqlcmdArguments({"-S", "db1", "-U", "backup", "-b", "-x", "-h", "-1", "-W", "-s",
                                  ",", "-t", "30", "-Q", kQuery}),
            expected);
}

struct RefusedQueryCase {
  const char* name;
  std::string query;
  std::string message;
};

void PrintTo(const RefusedQueryCase& shown, std::ostream* out) { *out << shown.name; }

class RefusedQuery : public ::testing::TestWithParam<RefusedQueryCase> {};

TEST_P(RefusedQuery, NamesTheFault) {
  EXPECT_EQ(Refusal([] { ParseCheckQuery(GetParam().query); }), GetParam().message);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, RefusedQuery,
    ::testing::Values(
        RefusedQueryCase{"TwoDifferentNames",
                         Replaced(kQuery, "PERMS_BY_NAME(N'O''Brien'", "PERMS_BY_NAME(N'Sales'"),
                         "expected \"'), 0), ISNULL(HAS_PERMS_BY_NAME(N'O''Brien', 'DATABASE', "
                         "'BACKUP DATABASE'), 0), CASE WHEN HAS_PERMS_BY_NAME(NULL, NULL, "
                         "'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', 'DATABASE', "
                         "'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()\" after the "
                         "database name, found \"'), 0), ISNULL(HAS_PERMS_BY_NAME(N'Sales', "
                         "'DATABASE', 'BACKUP DATABASE'), 0), CASE WHEN HAS_PERMS_BY_NAME(NULL, "
                         "NULL, 'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', "
                         "'DATABASE', 'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()\""},
        RefusedQueryCase{"NameAsAnIdentifier",
                         Replaced(kQuery, "DB_ID(N'O''Brien')", "DB_ID([O'Brien])"),
                         "expected \"SET NOCOUNT ON; SELECT 'backup-check', ISNULL(DB_ID(N'\" at "
                         "the start of the query, found \"SET NOCOUNT ON; SELECT 'backup-check', "
                         "ISNULL(DB_ID([O'Brien]), 0), ISNULL(HAS_PERMS_BY_NAME(N'O''Brien', "
                         "'DATABASE', 'BACKUP DATABASE'), 0), CASE WHEN HAS_PERMS_BY_NAME(NULL, "
                         "NULL, 'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', "
                         "'DATABASE', 'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()\""},
        RefusedQueryCase{"SecondStatement", kQuery + "; DROP DATABASE [S]",
                         "unexpected text after SUSER_SNAME(): \"; DROP DATABASE [S]\""},
        RefusedQueryCase{"NameNotClosed", "SET NOCOUNT ON; SELECT 'backup-check', ISNULL(DB_ID(N'S",
                         "the database name is not closed"}),
    CaseName());

struct RefusedArgumentsCase {
  const char* name;
  Arguments arguments;
  std::string message;
};

class RefusedSqlcmdArguments : public ::testing::TestWithParam<RefusedArgumentsCase> {};

TEST_P(RefusedSqlcmdArguments, NamesTheFault) {
  EXPECT_EQ(Refusal([] { ParseSqlcmdArguments(GetParam().arguments); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, RefusedSqlcmdArguments,
    ::testing::Values(
        RefusedArgumentsCase{"PasswordOption",
                             {"-S", "db1", "-U", "u", "-P", "pw", "-b", "-x", "-Q", kStatement},
                             "a password on the command line (\"-P\") is visible to every user; "
                             "it belongs in SQLCMDPASSWORD"},
        RefusedArgumentsCase{"PasswordJoinedToItsOption",
                             {"-S", "db1", "-U", "u", "-b", "-x", "-Q", kStatement, "-Ppw"},
                             "a password on the command line (\"-Ppw\") is visible to every "
                             "user; it belongs in SQLCMDPASSWORD"},
        RefusedArgumentsCase{"NoLogin",
                             {"-S", "db1", "-b", "-x", "-Q", kStatement},
                             "argument 3 must be \"-E\" or \"-U\", not \"-b\""},
        RefusedArgumentsCase{"OptionsSwapped",
                             {"-S", "db1", "-E", "-x", "-b", "-Q", kStatement},
                             "argument 4 must be \"-b\", not \"-x\""},
        RefusedArgumentsCase{"OptionInLowerCase",
                             {"-s", "db1", "-E", "-b", "-x", "-Q", kStatement},
                             "argument 1 must be \"-S\", not \"-s\""},
        RefusedArgumentsCase{"ServerMissing",
                             {"-S", "-E", "-b", "-x", "-Q", kStatement},
                             "argument 2 (the server) would be taken for an option: \"-E\""},
        RefusedArgumentsCase{"StatementMissing",
                             {"-S", "db1", "-E", "-b", "-x", "-Q"},
                             "argument 7 (the statement) is missing"},
        RefusedArgumentsCase{"ExtraOption",
                             {"-S", "db1", "-E", "-b", "-x", "-Q", kStatement, "-t", "30"},
                             "unexpected argument 8: \"-t\""},
        RefusedArgumentsCase{"QueryWithoutItsOutputOptions",
                             {"-S", "db1", "-E", "-b", "-x", "-Q", kQuery},
                             "expected \"BACKUP DATABASE [\" at the start of the statement, "
                             "found \"" +
                                 kQuery + "\""},
        RefusedArgumentsCase{
            "OutputOptionsInAnotherOrder",
            {"-S", "db1", "-E", "-b", "-x", "-h", "-1", "-s", ",", "-W", "-t", "30", "-Q", kQuery},
            "argument 8 must be \"-W\", not \"-s\""},
        RefusedArgumentsCase{"StatementOfAnotherShape",
                             {"-S", "db1", "-E", "-b", "-x", "-Q", "BACKUP LOG [S] TO DISK='x'"},
                             "expected \"BACKUP DATABASE [\" at the start of the statement, "
                             "found \"BACKUP LOG [S] TO DISK='x'\""}),
    CaseName());

// --- PowerShell: the Compress-Archive command ---------------------------------

struct CommandCase {
  const char* name;
  std::string command;
  CompressArchiveCall expected;
};

class AcceptedCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(AcceptedCommand, UndoesTheQuoting) {
  EXPECT_EQ(ParseCompressArchiveCommand(GetParam().command), GetParam().expected);
}

std::string Command(const std::string& quotedSource, const std::string& quotedDestination) {
  return "Compress-Archive -LiteralPath " + quotedSource + " -DestinationPath " +
         quotedDestination + " -Force";
}

INSTANTIATE_TEST_SUITE_P(
    PowerShell, AcceptedCommand,
    ::testing::Values(
        CommandCase{"Plain", kCommand, {"D:\\B\\Sales.bak", "D:\\B\\Sales_Mon.zip"}},
        CommandCase{"DoubledApostrophe",
                    Command("'D:\\O''Brien.bak'", "'D:\\it''s.zip'"),
                    {"D:\\O'Brien.bak", "D:\\it's.zip"}},
        CommandCase{
            "DoubledLeftQuote", Command("'D:\\‘‘x‘‘.bak'", "'x.zip'"), {"D:\\‘x‘.bak", "x.zip"}},
        CommandCase{"DoubledRightQuote",
                    Command("'D:\\O’’Brien.bak'", "'x.zip'"),
                    {"D:\\O’Brien.bak", "x.zip"}},
        CommandCase{
            "DoubledLowQuote", Command("'D:\\‚‚x.bak'", "'x.zip'"), {"D:\\‚x.bak", "x.zip"}},
        CommandCase{
            "DoubledReversedQuote", Command("'D:\\‛‛x.bak'", "'x.zip'"), {"D:\\‛x.bak", "x.zip"}},
        CommandCase{"AllFiveDoubledInARow",
                    Command("'''‘‘’’‚‚‛‛'", "'''‘‘’’‚‚‛‛.zip'"),
                    {"'‘’‚‛", "'‘’‚‛.zip"}},
        CommandCase{"NothingElseExpands",
                    Command("'D:\\$env:TEMP\\`n\"x\".bak'", "'x.zip'"),
                    {"D:\\$env:TEMP\\`n\"x\".bak", "x.zip"}},
        CommandCase{"ExtensionInCapitals",
                    Command("'x.bak'", "'D:\\B\\X.ZIP'"),
                    {"x.bak", "D:\\B\\X.ZIP"}}),
    CaseName());

class RefusedCommand : public ::testing::TestWithParam<RefusedTextCase> {};

TEST_P(RefusedCommand, NamesTheFault) {
  EXPECT_EQ(Refusal([] { ParseCompressArchiveCommand(GetParam().text); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    PowerShell, RefusedCommand,
    ::testing::Values(
        RefusedTextCase{"LoneTypographicQuoteEndsTheString",
                        Command("'D:\\O’Brien.bak'", "'x.zip'"),
                        "expected \" -DestinationPath \" after the source, found "
                        "\"Brien.bak' -DestinationPath 'x.zip' -Force\""},
        RefusedTextCase{"TwoDifferentQuotes", Command("'D:\\O'’Brien.bak'", "'x.zip'"),
                        "\"'\" followed by \"’\" in the source: PowerShell reads any two quote "
                        "characters as one"},
        RefusedTextCase{"TypographicOpeningQuote", Command("’x.bak’", "'x.zip'"),
                        "expected \"'\" to open the source, found \"’x.bak’ -DestinationPath "
                        "'x.zip' -Force\""},
        RefusedTextCase{"DoubleQuotedString", Command("\"x.bak\"", "'x.zip'"),
                        "expected \"'\" to open the source, found \"\"x.bak\" -DestinationPath "
                        "'x.zip' -Force\""},
        RefusedTextCase{"PathInsteadOfLiteralPath",
                        "Compress-Archive -Path 'x.bak' -DestinationPath 'x.zip' -Force",
                        "expected \"Compress-Archive -LiteralPath \" at the start of the command, "
                        "found \"Compress-Archive -Path 'x.bak' -DestinationPath 'x.zip' "
                        "-Force\""},
        RefusedTextCase{"ParameterInLowerCase",
                        "Compress-Archive -LiteralPath 'x.bak' -destinationpath 'x.zip' -Force",
                        "expected \" -DestinationPath \" after the source, found "
                        "\" -destinationpath 'x.zip' -Force\""},
        RefusedTextCase{"WithoutForce",
                        "Compress-Archive -LiteralPath 'x.bak' -DestinationPath 'x.zip'",
                        "expected \" -Force\" after the destination, found \"\""},
        RefusedTextCase{"TrailingSpace", Command("'x.bak'", "'x.zip'") + " ",
                        "unexpected text after -Force: \" \""},
        RefusedTextCase{"DestinationWithoutZip", Command("'x.bak'", "'D:\\B\\Sales'"),
                        "the destination \"D:\\B\\Sales\" does not end in \".zip\": "
                        "Compress-Archive would add it"},
        RefusedTextCase{"EmptySource", Command("''", "'x.zip'"), "the source is empty"},
        RefusedTextCase{"DestinationNotClosed",
                        "Compress-Archive -LiteralPath 'x.bak' -DestinationPath 'x.zip -Force",
                        "the destination is not closed"}),
    CaseName());

// --- PowerShell: the arguments ------------------------------------------------

TEST(PowerShellArguments, CommandIsTheFifthArgument) {
  EXPECT_EQ(
      ParsePowerShellArguments({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", kCommand}),
      (CompressArchiveCall{"D:\\B\\Sales.bak", "D:\\B\\Sales_Mon.zip"}));
}

class RefusedPowerShellArguments : public ::testing::TestWithParam<RefusedArgumentsCase> {};

TEST_P(RefusedPowerShellArguments, NamesTheFault) {
  EXPECT_EQ(Refusal([] { ParsePowerShellArguments(GetParam().arguments); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    PowerShell, RefusedPowerShellArguments,
    ::testing::Values(
        RefusedArgumentsCase{"ProfileLoaded",
                             {"-ExecutionPolicy", "Bypass", "-Command", kCommand},
                             "argument 1 must be \"-NoProfile\", not \"-ExecutionPolicy\""},
        RefusedArgumentsCase{
            "OtherPolicy",
            {"-NoProfile", "-ExecutionPolicy", "RemoteSigned", "-Command", kCommand},
            "argument 3 must be \"Bypass\", not \"RemoteSigned\""},
        RefusedArgumentsCase{"CommandSpreadOverArguments",
                             {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                              "Compress-Archive", "-LiteralPath", "'x.bak'"},
                             "unexpected argument 6: \"-LiteralPath\""},
        RefusedArgumentsCase{"CommandMissing",
                             {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"},
                             "argument 5 (the command) is missing"}),
    CaseName());

// --- WinRAR ---------------------------------------------------------------------

struct WinRarCase {
  const char* name;
  Arguments arguments;
  WinRarCall expected;
};

class AcceptedWinRarArguments : public ::testing::TestWithParam<WinRarCase> {};

TEST_P(AcceptedWinRarArguments, ReadsEachPart) {
  EXPECT_EQ(ParseWinRarArguments(GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WinRar, AcceptedWinRarArguments,
    ::testing::Values(WinRarCase{"Plain",
                                 {"a", "-afzip", "-y", "D:\\B\\S.zip", "D:\\B\\S.bak"},
                                 {std::nullopt, false, "D:\\B\\S.zip", "D:\\B\\S.bak"}},
                      WinRarCase{"Password",
                                 {"a", "-afzip", "-pS3cret", "-y", "S.zip", "S.bak"},
                                 {"S3cret", false, "S.zip", "S.bak"}},
                      WinRarCase{"PasswordTakenVerbatim",
                                 {"a", "-afzip", "-pa b'\"-v40m", "-y", "S.zip", "S.bak"},
                                 {"a b'\"-v40m", false, "S.zip", "S.bak"}},
                      WinRarCase{"Volumes",
                                 {"a", "-afzip", "-v40m", "-y", "S.zip", "S.bak"},
                                 {std::nullopt, true, "S.zip", "S.bak"}},
                      WinRarCase{"PasswordAndVolumes",
                                 {"a", "-afzip", "-ppw", "-v40m", "-y", "S.ZIP", "S.bak"},
                                 {"pw", true, "S.ZIP", "S.bak"}},
                      WinRarCase{"PathsWithDashesAfterTheEndOfTheSwitches",
                                 {"a", "-afzip", "-y", "--", "-B/S.zip", "-B/S.bak"},
                                 {std::nullopt, false, "-B/S.zip", "-B/S.bak"}}),
    CaseName());

class RefusedWinRarArguments : public ::testing::TestWithParam<RefusedArgumentsCase> {};

TEST_P(RefusedWinRarArguments, NamesTheFault) {
  EXPECT_EQ(Refusal([] { ParseWinRarArguments(GetParam().arguments); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    WinRar, RefusedWinRarArguments,
    ::testing::Values(
        RefusedArgumentsCase{"PasswordSwitchWithoutPassword",
                             {"a", "-afzip", "-p", "-y", "S.zip", "S.bak"},
                             "\"-p\" without a password: WinRAR would ask for one"},
        RefusedArgumentsCase{"WithoutAssumeYes",
                             {"a", "-afzip", "S.zip", "S.bak"},
                             "argument 3 must be \"-y\", not \"S.zip\""},
        RefusedArgumentsCase{"VolumesBeforePassword",
                             {"a", "-afzip", "-v40m", "-ppw", "-y", "S.zip", "S.bak"},
                             "argument 4 must be \"-y\", not \"-ppw\""},
        RefusedArgumentsCase{"OtherVolumeSize",
                             {"a", "-afzip", "-v10m", "-y", "S.zip", "S.bak"},
                             "volumes must be \"-v40m\", not \"-v10m\""},
        RefusedArgumentsCase{"RarFormat",
                             {"a", "-y", "S.zip", "S.bak"},
                             "argument 2 must be \"-afzip\", not \"-y\""},
        RefusedArgumentsCase{"OtherCommand",
                             {"m", "-afzip", "-y", "S.zip", "S.bak"},
                             "argument 1 must be \"a\", not \"m\""},
        RefusedArgumentsCase{"ArchiveNotZip",
                             {"a", "-afzip", "-y", "S.rar", "S.bak"},
                             "the archive \"S.rar\" does not end in \".zip\""},
        RefusedArgumentsCase{"SwitchAfterAssumeYes",
                             {"a", "-afzip", "-y", "-ibck", "S.zip", "S.bak"},
                             "argument 4 (the archive) would be taken for an option: \"-ibck\""},
        RefusedArgumentsCase{
            "SourceMissing", {"a", "-afzip", "-y", "S.zip"}, "argument 5 (the source) is missing"},
        RefusedArgumentsCase{"SecondSource",
                             {"a", "-afzip", "-y", "S.zip", "S.bak", "T.bak"},
                             "unexpected argument 6: \"T.bak\""}),
    CaseName());

}  // namespace
}  // namespace backup::standins
