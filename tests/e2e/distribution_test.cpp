// Whole runs with the distribution stages on: the network copy into a folder
// of the sandbox, the mail to a local SMTPS server, and the Telegram upload by
// the real curl to a local stand-in of the Bot API.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

class DistributionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    box.InstallEveryTool();
    fs::create_directories(box.Native("E:\\Share"));
  }

  void StartTelegram() { telegram = StartTelegramServer(box); }
  void StartMail() { mail = StartMailServer(box, kMailUser, kMailPassword.value); }

  std::string Settings(const std::string& folder = "D:\\Backup") const {
    return "LocalBackupDir=" + folder + "\r\nDatabase=Sales\r\nUseWindowsAuth=yes\r\n" +
           kShareLines +
           "telegrambackup=y\r\nTgChatId=@nightly\r\nTgBotToken=42:TOKEN\r\n"
           "gmailbackup=Y\r\nGmailUser=" +
           kMailUser + "\r\nGmailAppPass=" + kMailPassword.value +
           "\r\nGmailTo=Ops <ops@example.com>, dba@example.com\r\n";
  }

  // The one attachment of mail `number`, decoded.
  std::string MailAttachment(int number) const {
    const std::vector<MimeEntity> parts = MultipartParts(ParseEntity(mail->Message(number)));
    if (parts.size() != 2) return "<" + std::to_string(parts.size()) + " parts>";
    return DecodeBase64(parts[1].body).value_or("<not base64>");
  }

  std::string Label() const { return "Sales_" + day; }

  // The n-th request the Bot API stand-in received, as its JSON text.
  std::string Request(int number) const { return telegram->Record(number, ".json"); }
  std::string Upload(int number) const { return telegram->Record(number, ".document"); }
  // The upload that the run left running has ended: every request is in.
  bool UploadEnded() const { return box.WaitForProgramToEnd("curl"); }

  Sandbox box;
  std::string day;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
};

TEST_F(DistributionTest, ArchiveReachesTheShareTheMailboxAndTheChat) {
  StartTelegram();
  StartMail();
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");

  const std::string archive = ReadFile(box.Native("D:\\Backup\\" + Label() + ".zip"));
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(ReadFile(box.Native("E:\\Share\\" + Label() + ".zip")) == archive);

  ASSERT_TRUE(UploadEnded());
  ASSERT_EQ(telegram->RecordCount(), 1);
  // Compared without printing: the request path carries the bot token.
  EXPECT_TRUE(Request(1) ==
              "{\"path\": \"/bot42:TOKEN/sendDocument\", \"fields\": {\"chat_id\": "
              "\"@nightly\"}, \"files\": {\"document\": \"" +
                  Label() + ".zip\"}}");
  EXPECT_TRUE(Upload(1) == archive);

  ASSERT_EQ(mail->MessageCount(), 1);
  EXPECT_EQ(mail->Envelope(1),
            "{\"mail_from\": \"nightly@example.com\", \"rcpt_tos\": "
            "[\"ops@example.com\", \"dba@example.com\"]}");
  const MimeEntity message = ParseEntity(mail->Message(1));
  EXPECT_EQ(message.Value("Subject"), "Database Backup - " + Label());
  EXPECT_EQ(message.Value("To"), "Ops <ops@example.com>, dba@example.com");
  EXPECT_TRUE(MailAttachment(1) == archive);
}

TEST_F(DistributionTest, RefusedMailIsSilentAndTheUploadStillHappens) {
  StartTelegram();
  StartMail();
  box.WriteMainSettings(Settings() + "GmailAppPass=wrong\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(mail->MessageCount(), 0);
  ASSERT_TRUE(UploadEnded());
  EXPECT_EQ(telegram->RecordCount(), 1);
}

TEST_F(DistributionTest, SplitSetTravelsWholeExceptByMail) {
  StartTelegram();
  StartMail();
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes + 4096));
  box.WriteMainSettings(Settings());
  EXPECT_EQ(box.Run().exitStatus, 0);

  for (const std::string suffix : {".z01", ".zip"}) {
    EXPECT_TRUE(ReadFile(box.Native("E:\\Share\\" + Label() + suffix)) ==
                ReadFile(box.Native("D:\\Backup\\" + Label() + suffix)))
        << suffix;
  }
  ASSERT_TRUE(UploadEnded());
  ASSERT_EQ(telegram->RecordCount(), 2);
  EXPECT_NE(Request(1).find("\"document\": \"" + Label() + ".z01\""), std::string::npos);
  EXPECT_NE(Request(2).find("\"document\": \"" + Label() + ".zip\""), std::string::npos);
  EXPECT_TRUE(Upload(1) == ReadFile(box.Native("D:\\Backup\\" + Label() + ".z01")));
  EXPECT_TRUE(Upload(2) == ReadFile(box.Native("D:\\Backup\\" + Label() + ".zip")));
  // A 40 MiB volume is over what mail services take: the mail carries the
  // last volume only.
  ASSERT_EQ(mail->MessageCount(), 1);
  EXPECT_TRUE(MailAttachment(1) == ReadFile(box.Native("D:\\Backup\\" + Label() + ".zip")));
}

TEST_F(DistributionTest, UnreachableShareDoesNotStopTheUpload) {
  StartTelegram();
  box.WriteMainSettings(Settings() + "NetworkPath=E:\\NoSuchShare\\\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  ASSERT_TRUE(UploadEnded());
  EXPECT_EQ(telegram->RecordCount(), 1);
}

TEST_F(DistributionTest, DeadServicesAreSilent) {
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(fs::exists(box.Native("E:\\Share\\" + Label() + ".zip")));
}

TEST_F(DistributionTest, FileNamesThatMeanSomethingToCurlUploadTheRightFile) {
  StartTelegram();
  // Windows takes no '"' in a file name.
  const std::string folder = kUnderWine ? "D:\\a;type=text,b 'q'" : "D:\\a;type=text,b \"q\"";
  box.WriteMainSettings(Settings(folder));
  EXPECT_EQ(box.Run().exitStatus, 0);
  ASSERT_TRUE(UploadEnded());
  ASSERT_EQ(telegram->RecordCount(), 1);
  EXPECT_TRUE(Upload(1) == ReadFile(box.Native(folder + "\\" + Label() + ".zip")));
}

TEST_F(DistributionTest, MailAndChatNameTheArchiveAsItIsNamedOnDisk) {
  StartTelegram();
  StartMail();
  // A POSIX file name may hold a ":"; a Windows one cannot.
  const std::string database = kUnderWine ? "Sa;les 'q'" : "Sa:les;x 'q'";
  box.WriteMainSettings(Settings() + "Database=" + database + "\r\n");
  EXPECT_EQ(box.Run().exitStatus, 0);
  const std::string name = database + "_" + day + ".zip";
  ASSERT_TRUE(fs::exists(box.Native("D:\\Backup\\" + name)));
  ASSERT_TRUE(UploadEnded());
  ASSERT_EQ(telegram->RecordCount(), 1);
  EXPECT_NE(Request(1).find("\"document\": \"" + name + "\""), std::string::npos);
  ASSERT_EQ(mail->MessageCount(), 1);
  const std::vector<MimeEntity> parts = MultipartParts(ParseEntity(mail->Message(1)));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].Value("Content-Disposition"), "attachment; filename=\"" + name + "\"");
}

TEST_F(DistributionTest, WithoutCurlTheRunStillEndsSilently) {
  StartTelegram();
  box.RemoveFromPath("curl");
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  ASSERT_TRUE(UploadEnded());
  EXPECT_EQ(telegram->RecordCount(), 0);
}

// A config file of curl's own in a place where curl looks for one: the
// account's home as a variable names it, or (Windows) curl.exe's folder.
struct CurlrcCase {
  const char* name;
  const char* variable;  // names the folder; nullptr: the folder of curl.exe
  const char* fileName;
  friend void PrintTo(const CurlrcCase& c, std::ostream* os) { *os << c.name; }
};

class CurlrcTest : public DistributionTest, public ::testing::WithParamInterface<CurlrcCase> {};

// A line there would have curl write every byte of the upload, the bot
// token among them, into a file: curl is told to read none of them, and
// the upload is as without it.
TEST_P(CurlrcTest, UploadReadsNoConfigFileOfTheAccount) {
  const CurlrcCase& c = GetParam();
  const fs::path folder = c.variable != nullptr ? box.Native("D:\\Home") : box.root() / "tools";
  if (c.variable != nullptr) box.SetPathEnvironment(c.variable, folder);
  const std::string trace = box.ToolPath("D:\\curl-trace.txt");
  std::string quoted;  // as curl's config reads a quoted value
  for (const char ch : trace) {
    if (ch == '\\' || ch == '"') quoted += '\\';
    quoted += ch;
  }
  box.WriteFile(folder / c.fileName, "trace = \"" + quoted + "\"\n");
  StartTelegram();
  box.WriteMainSettings(Settings() + "networkcopy=N\r\ngmailbackup=N\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");

  // curl opens a trace file before it connects: once the upload has ended,
  // a trace would be there.
  ASSERT_TRUE(UploadEnded());
  ASSERT_EQ(telegram->RecordCount(), 1);
  EXPECT_TRUE(Upload(1) == ReadFile(box.Native("D:\\Backup\\" + Label() + ".zip")));
  EXPECT_FALSE(fs::exists(box.Native("D:\\curl-trace.txt")));
}

// Where curl 7.88 looks (tool_findfile.c): CURL_HOME, XDG_CONFIG_HOME, HOME;
// on Windows also USERPROFILE and APPDATA, which wine sets itself, as it
// keeps HOME to itself, and last the folder of curl.exe. Windows takes
// "_curlrc" too.
const std::vector<CurlrcCase> kCurlrcPlaces =
    kUnderWine ? std::vector<CurlrcCase>{{"CurlHome", "CURL_HOME", "_curlrc"},
                                         {"CurlExeFolder", nullptr, "_curlrc"}}
               : std::vector<CurlrcCase>{{"CurlHome", "CURL_HOME", ".curlrc"},
                                         {"Home", "HOME", ".curlrc"}};

INSTANTIATE_TEST_SUITE_P(Places, CurlrcTest, ::testing::ValuesIn(kCurlrcPlaces), CaseName());

// NetworkPath naming the backup folder itself, as a careless setting does.
struct SameFolderCase {
  const char* name;
  const char* networkPath;
  bool split;
  friend void PrintTo(const SameFolderCase& c, std::ostream* os) { *os << c.name; }
};

class SameFolderTest : public DistributionTest,
                       public ::testing::WithParamInterface<SameFolderCase> {};

TEST_P(SameFolderTest, SetStaysAndTravelsWhole) {
  const SameFolderCase& c = GetParam();
  if (!kUnderWine && std::string(c.name) == "OtherLetterCase") {
    GTEST_SKIP() << "POSIX file names tell letter case apart";
  }
  if (kUnderWine && std::string(c.name) == "LinkToTheFolder") {
    GTEST_SKIP() << "a link to a folder is a POSIX case";
  }
  fs::create_directories(box.Native("D:\\Backup"));
  fs::create_directory_symlink(box.Native("D:\\Backup"), box.Native("E:\\Link"));
  StartTelegram();
  StartMail();
  if (c.split) box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes + 4096));
  box.WriteMainSettings(Settings() + "NetworkPath=" + c.networkPath + "\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");

  const std::string zip = ReadFile(box.Native("D:\\Backup\\" + Label() + ".zip"));
  ASSERT_FALSE(zip.empty());
  const int uploads = c.split ? 2 : 1;
  ASSERT_TRUE(UploadEnded());
  ASSERT_EQ(telegram->RecordCount(), uploads);
  EXPECT_TRUE(Upload(uploads) == zip);
  if (c.split) {
    EXPECT_TRUE(Upload(1) == ReadFile(box.Native("D:\\Backup\\" + Label() + ".z01")));
  }
  ASSERT_EQ(mail->MessageCount(), 1);
  EXPECT_TRUE(MailAttachment(1) == zip);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SameFolderTest,
                         ::testing::Values(SameFolderCase{"SameText", "D:\\Backup\\", false},
                                           SameFolderCase{"SameTextSplit", "D:\\Backup\\", true},
                                           SameFolderCase{"DotInThePath", "D:\\Backup\\.\\", false},
                                           SameFolderCase{"DotInThePathSplit", "D:\\Backup\\.\\",
                                                          true},
                                           SameFolderCase{"OtherLetterCase", "d:\\BACKUP\\", true},
                                           SameFolderCase{"LinkToTheFolder", "E:\\Link\\", true}),
                         CaseName());

// --- The share copy's own cases -------------------------------------------------

constexpr const char* kSomeoneElses = "someone else's";

class ShareCopyTest;

struct ShareCase {
  const char* name;
  bool split;  // tonight's backup is archived in volumes
  // Lays out the share (or what stands for it) before the run.
  std::function<void(ShareCopyTest&)> arrange;
  // What the share holds afterwards, by name ("<label>" standing for the
  // archive's label): the local file of that name ("<local>"), or a content.
  std::map<std::string, std::string> shareAfter;
  friend void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }
};

class ShareCopyTest : public DistributionTest, public ::testing::WithParamInterface<ShareCase> {
 public:
  void TearDown() override {
    if (mounted) ::umount2(box.Native("E:\\Share").c_str(), MNT_DETACH);
  }

  using DistributionTest::box;
  using DistributionTest::Label;

  // A name with "<label>" standing for the archive's label ("Sales_Mon").
  std::string Named(std::string name) const {
    const std::string marker = "<label>";
    if (const std::size_t at = name.find(marker); at != std::string::npos) {
      name.replace(at, marker.size(), Label());
    }
    return name;
  }

  fs::path Local(const std::string& name) const { return box.Native("D:\\Backup\\" + name); }
  fs::path Shared(const std::string& name) const { return box.Native("E:\\Share\\" + name); }

  // Makes the share folder the backup folder itself by a path that shows
  // another device number: an overlay whose upper layer is the backup folder
  // and whose lower layer is empty, as a loopback NFS mount or a share of the
  // server itself shows the same files under another identity. The mount is
  // in a namespace of this test process's own, which the program inherits;
  // skips the test where mounting is not allowed.
  void MountBackupFolderAsShare() {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace for the test (" << std::strerror(errno)
                   << "): needs root or CAP_SYS_ADMIN";
    }
    for (const char* folder : {"D:\\Backup", "D:\\OverlayWork", "E:\\Empty"}) {
      fs::create_directories(box.Native(folder));
    }
    const std::string options = "lowerdir=" + box.Native("E:\\Empty").string() +
                                ",upperdir=" + box.Native("D:\\Backup").string() +
                                ",workdir=" + box.Native("D:\\OverlayWork").string();
    if (::mount("overlay", box.Native("E:\\Share").c_str(), "overlay", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "no overlay mount (" << std::strerror(errno) << ")";
    }
    mounted = true;
    // A wineserver started before the mount would not see it.
    box.StopWineServer();
  }

  // Every entry of a folder, by name, with its content.
  static std::map<std::string, std::string> FilesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
  }

  bool mounted = false;
};

// Tonight's set as the backup folder holds it: every volume of its full
// size, the ".zip" a whole archive, nothing else beside the ".bak".
void ExpectWholeSetLocally(ShareCopyTest& t, bool split) {
  std::map<std::string, std::string> local = ShareCopyTest::FilesIn(t.Local(""));
  EXPECT_EQ(local.count("Sales.bak"), 1u);
  local.erase("Sales.bak");
  std::vector<std::string> names;
  for (const auto& [name, content] : local) names.push_back(name);
  if (split) {
    EXPECT_EQ(names, (std::vector<std::string>{t.Label() + ".z01", t.Label() + ".zip"}));
    EXPECT_EQ(local[t.Label() + ".z01"].size(), kVolumeBytes);
  } else {
    EXPECT_EQ(names, std::vector<std::string>{t.Label() + ".zip"});
    EXPECT_EQ(Shell("unzip -tq " + ShellQuoted(t.Local(t.Label() + ".zip").string())), 0);
  }
  EXPECT_FALSE(local[t.Label() + ".zip"].empty());
}

TEST_P(ShareCopyTest, ShareHoldsTheNewSetAndTheBackupFolderKeepsIt) {
  const ShareCase& c = GetParam();
  c.arrange(*this);
  if (IsSkipped() || HasFatalFailure()) return;
  if (c.split) box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes + 4096));
  box.WriteMainSettings(kBackupLines + "UseWindowsAuth=yes\r\n" + kShareLines);
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");

  if (mounted) ::umount2(box.Native("E:\\Share").c_str(), MNT_DETACH);
  mounted = false;
  ExpectWholeSetLocally(*this, c.split);
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : c.shareAfter) {
    const std::string real = Named(name);
    expected[real] = content == "<local>" ? ReadFile(Local(real)) : content;
  }
  // Compared without printing: the archives are binary.
  const std::map<std::string, std::string> share = FilesIn(Shared(""));
  EXPECT_TRUE(share == expected) << share.size() << " files on the share, " << expected.size()
                                 << " expected";
  for (const auto& [name, content] : share) {
    EXPECT_EQ(expected.count(name), 1u) << "on the share: " << name;
  }
}

// Last week's set on the share, and what killed copies of it left.
void LastWeeksSplitSetOnTheShare(ShareCopyTest& t) {
  for (const std::string suffix : {".z01", ".z02", ".zip"}) {
    t.box.WriteFile(t.Shared(t.Label() + suffix), "last week's volume");
  }
  t.box.WriteFile(t.Shared("~backup-copy-0123456789abcdef.tmp"), "half of last week's .z01");
  t.box.WriteFile(t.Shared("~backup-copy-fedcba9876543210.tmp"), "half of last week's .z02");
}

// Files of other programs named like a copy's temporary file: an
// administrator's copy and an rsync-style file being written ("<label>"
// standing for the archive's label), a digit short, upper-case digits, more
// after the suffix.
const std::vector<std::string> kLookAlikes = {
    ".<label>.zip.backup", ".<label>.zip.Ab12Cd", "~backup-copy-0123456789ABCDEF.tmp",
    "~backup-copy-0123456789abcde.tmp", "~backup-copy-0123456789abcdef.tmp.part"};

void LookAlikesOnTheShare(ShareCopyTest& t) {
  t.box.WriteFile(t.Shared(t.Label() + ".zip"), "last week's copy");
  for (const std::string& name : kLookAlikes) {
    t.box.WriteFile(t.Shared(t.Named(name)), kSomeoneElses);
  }
}

std::map<std::string, std::string> LookAlikesKept() {
  std::map<std::string, std::string> files = {{"<label>.zip", "<local>"}};
  for (const std::string& name : kLookAlikes) files[name] = kSomeoneElses;
  return files;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShareCopyTest,
                         ::testing::Values(
                             // The share is the backup folder, unrecognised: each file is copied
                             // over itself, and the set stays whole.
                             ShareCase{"BackupFolderByAnotherDevice",
                                       false,
                                       [](auto& f) { f.MountBackupFolderAsShare(); },
                                       {}},
                             ShareCase{"BackupFolderByAnotherDeviceSplit",
                                       true,
                                       [](auto& f) { f.MountBackupFolderAsShare(); },
                                       {}},
                             ShareCase{"SplitSetThenOneArchive",
                                       false,
                                       LastWeeksSplitSetOnTheShare,
                                       {{"<label>.zip", "<local>"}}},
                             ShareCase{"OtherProgramsFilesNamedLikeACopys", false,
                                       LookAlikesOnTheShare, LookAlikesKept()}),
                         CaseName());

}  // namespace
}  // namespace backup::testing
