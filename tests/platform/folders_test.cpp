#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/platform_fixture.h"
#include "tests/support/case_name.h"

#ifdef _WIN32
// After windows.h, which the fixture brings.
#include <aclapi.h>
#include <sddl.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// What a folder offers the backup: writing, room, its files, its readers.
namespace backup {

// Shown for a failing expectation instead of its bytes.
void PrintTo(const FolderReader& reader, std::ostream* os) {
  *os << reader.name << " (" << reader.sid << ")";
}

namespace {

namespace fs = std::filesystem;
using testing::ExpectedFailure;
using testing::FailureText;
using testing::PlatformTest;

constexpr SystemErrorCode kNoFolder = POSIX_OR_WIN32(ENOENT, ERROR_PATH_NOT_FOUND);

class FoldersTest : public PlatformTest {
 protected:
  FoldersTest() {
    MakeFolder(PathOf("Backup"));
    WriteFile(PathOf("Backup\\Sales_Sun.zip"), "archive");
    WriteFile(PathOf("Backup\\~backup-copy-0123456789abcdef.tmp"), "a killed copy's");
  }
  const std::string folder_ = PathOf("Backup");
  const std::string missing_ = PathOf("Missing");
};

// ---------------------------------------------------------------------------
// ProbeWritable

TEST_F(FoldersTest, ProbeLeavesTheFolderAsItWas) {
  const auto before = Snapshot();
  platform_.ProbeWritable(folder_);
  platform_.ProbeWritable(folder_ + POSIX_OR_WIN32("\\", "\\"));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(FoldersTest, ProbeOfAMissingFolderFails) {
  EXPECT_EQ(FailureText([&] { platform_.ProbeWritable(missing_); }),
            ExpectedFailure("ProbeWritable", POSIX_OR_WIN32(Native(missing_), missing_),
                            POSIX_OR_WIN32("", "CreateFileW"), kNoFolder));
  EXPECT_FALSE(Exists(missing_));
}

TEST_F(FoldersTest, ProbeOfAFileFails) {
  const std::string file = PathOf("Backup\\Sales_Sun.zip");
  EXPECT_NE(FailureText([&] { platform_.ProbeWritable(file); }), "<no failure>");
  EXPECT_EQ(ReadFile(file), "archive");
}

#ifndef _WIN32
// Root writes anywhere, so the probe runs as nobody for a moment: in a
// folder that nobody may write in, and, to show that it is the folder's
// permission that counts, in one where everybody may.
class AsNobody {
 public:
  AsNobody() : dropped_(::geteuid() == 0 && ::seteuid(65534) == 0) {}
  ~AsNobody() {
    if (dropped_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

 private:
  bool dropped_;
};

TEST_F(FoldersTest, ProbeOfAReadOnlyFolderFails) {
  fs::permissions(FsPath(folder_), fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  const auto before = Snapshot();
  std::string refused;
  std::string allowed;
  {
    const AsNobody nobody;
    refused = FailureText([&] { platform_.ProbeWritable(folder_); });
  }
  fs::permissions(FsPath(folder_), fs::perms::all);
  {
    const AsNobody nobody;
    allowed = FailureText([&] { platform_.ProbeWritable(folder_); });
  }
  EXPECT_EQ(refused, ExpectedFailure("ProbeWritable", Native(folder_), "", EACCES));
  EXPECT_EQ(allowed, "<no failure>");
  EXPECT_EQ(Snapshot(), before);
}
#endif

// ---------------------------------------------------------------------------
// FreeSpace

TEST_F(FoldersTest, FreeSpaceIsWithinTheVolume) {
  const std::uint64_t free = platform_.FreeSpace(folder_);
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, fs::space(FsPath(folder_)).capacity);
}

// Windows' error differs from wine's (2, the file not found).
TEST_F(FoldersTest, FreeSpaceOfAMissingFolderFails) {
  const std::string failure = FailureText([&] { platform_.FreeSpace(missing_); });
  EXPECT_EQ(failure.rfind("FreeSpace " + POSIX_OR_WIN32(Native(missing_), missing_) + ": ", 0), 0u)
      << failure;
#ifndef _WIN32
  EXPECT_EQ(FailureText([&] { platform_.FreeSpace(missing_); }),
            ExpectedFailure("FreeSpace", Native(missing_), "", ENOENT));
#endif
}

// ---------------------------------------------------------------------------
// ExpectFolder, CurrentAccount

// A folder is taken as it is; what is no folder fails with the system's own
// error, which tells a missing folder from any other cause.
TEST_F(FoldersTest, ExpectFolderNamesWhyAnEntryIsNoFolder) {
  platform_.ExpectFolder(folder_);
  platform_.ExpectFolder(folder_ + "\\");
  // Windows' error for a missing parent differs from wine's.
  const std::string missing = missing_ + "\\x";
  const std::string failure = FailureText([&] { platform_.ExpectFolder(missing); });
  EXPECT_EQ(failure.rfind("ExpectFolder " + POSIX_OR_WIN32(Native(missing), missing) + ": ", 0), 0u)
      << failure;
#ifndef _WIN32
  EXPECT_EQ(failure, ExpectedFailure("ExpectFolder", Native(missing), "", ENOENT));
#endif
  const std::string file = PathOf("Backup\\Sales_Sun.zip");
  EXPECT_EQ(FailureText([&] { platform_.ExpectFolder(file); }),
            ExpectedFailure("ExpectFolder", POSIX_OR_WIN32(Native(file), file), "",
                            POSIX_OR_WIN32(ENOTDIR, ERROR_DIRECTORY)));
}

TEST_F(FoldersTest, CurrentAccountIsNamed) {
  const std::string account = platform_.CurrentAccount();
  EXPECT_FALSE(account.empty());
#ifndef _WIN32
  EXPECT_EQ(account.find(' '), std::string::npos) << account;
#endif
}

// ---------------------------------------------------------------------------
// ListFiles

std::vector<std::string> Names(const std::vector<FolderFile>& files) {
  std::vector<std::string> names;
  for (const FolderFile& file : files) {
    names.push_back(file.name + " " + std::to_string(file.length));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FoldersTest, ListsTheFilesThatFileExistsSees) {
  WriteFile(PathOf("Backup\\Sales_Mon.z01"), "");
  WriteFile(PathOf("Backup\\Sales 1.zip"), "12345");
  MakeFolder(PathOf("Backup\\Sales_Tue.zip"));
#ifdef _WIN32
  WriteFile(PathOf("Backup\\hidden.zip"), "x");
  ASSERT_TRUE(
      ::SetFileAttributesW(FsPath(PathOf("Backup\\hidden.zip")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  WriteFile(PathOf("Backup\\system.zip"), "x");
  ASSERT_TRUE(
      ::SetFileAttributesW(FsPath(PathOf("Backup\\system.zip")).c_str(), FILE_ATTRIBUTE_SYSTEM));
#else
  fs::create_symlink(FsPath(PathOf("Backup\\Sales_Sun.zip")), FsPath(PathOf("Backup\\link.zip")));
  fs::create_symlink(FsPath(PathOf("Backup\\gone")), FsPath(PathOf("Backup\\dangling.zip")));
  fs::create_directory_symlink(FsPath(PathOf("Backup\\Sales_Tue.zip")),
                               FsPath(PathOf("Backup\\folder-link.zip")));
#endif
  const std::vector<std::string> expected = {"Sales 1.zip 5", "Sales_Mon.z01 0", "Sales_Sun.zip 7",
#ifndef _WIN32
                                             "link.zip 7",
#endif
                                             "~backup-copy-0123456789abcdef.tmp 15"};
  EXPECT_EQ(Names(platform_.ListFiles(folder_)), expected);
  EXPECT_EQ(Names(platform_.ListFiles(folder_ + "\\")), expected);
}

TEST_F(FoldersTest, NewerFilesHaveLaterTimes) {
  WriteFile(PathOf("Backup\\Sales_Mon.zip"), "older");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(FsPath(PathOf("Backup\\Sales_Mon.zip")), now - std::chrono::hours(48));
  fs::last_write_time(FsPath(PathOf("Backup\\Sales_Sun.zip")), now - std::chrono::hours(24));
  std::uint64_t monday = 0;
  std::uint64_t sunday = 0;
  for (const FolderFile& file : platform_.ListFiles(folder_)) {
    if (file.name == "Sales_Mon.zip") monday = file.lastWritten;
    if (file.name == "Sales_Sun.zip") sunday = file.lastWritten;
  }
  EXPECT_GT(monday, 0u);
  EXPECT_GT(sunday, monday);
}

TEST_F(FoldersTest, ListingAnEmptyFolderGivesNothing) {
  MakeFolder(PathOf("Empty"));
  EXPECT_TRUE(platform_.ListFiles(PathOf("Empty")).empty());
}

TEST_F(FoldersTest, ListingAMissingFolderFails) {
  EXPECT_EQ(FailureText([&] { platform_.ListFiles(missing_); }),
            ExpectedFailure("ListFiles", POSIX_OR_WIN32(Native(missing_), missing_),
                            POSIX_OR_WIN32("", "FindFirstFileExW"), kNoFolder));
}

// ---------------------------------------------------------------------------
// FolderReaders

TEST_F(FoldersTest, ReadersOfAMissingFolderFail) {
  EXPECT_EQ(FailureText([&] { platform_.FolderReaders(missing_); }),
            ExpectedFailure("FolderReaders", POSIX_OR_WIN32(Native(missing_), missing_),
                            POSIX_OR_WIN32("", "GetNamedSecurityInfoW"),
                            POSIX_OR_WIN32(ENOENT, ERROR_FILE_NOT_FOUND)));
}

#ifndef _WIN32
struct ModeCase {
  std::string name;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
  fs::perms mode;
  bool group;
  bool others;
};

class ReaderModesTest : public PlatformTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReaderModesTest, GroupAndOthersReadOrSearch) {
  MakeFolder(PathOf("Backup"));
  fs::permissions(FsPath(PathOf("Backup")), GetParam().mode, fs::perm_options::replace);
  struct stat info {};
  ASSERT_EQ(::stat(FsPath(PathOf("Backup")).c_str(), &info), 0);
  const struct group* group = ::getgrgid(info.st_gid);
  ASSERT_NE(group, nullptr);
  std::vector<FolderReader> expected;
  if (GetParam().group) expected.push_back({std::string("group ") + group->gr_name, ""});
  if (GetParam().others) expected.push_back({"others", ""});
  EXPECT_EQ(platform_.FolderReaders(PathOf("Backup")), expected);
}

using P = fs::perms;
INSTANTIATE_TEST_SUITE_P(
    Modes, ReaderModesTest,
    ::testing::Values(
        ModeCase{"OwnerOnly", P::owner_all, false, false},
        ModeCase{"GroupReads", P::owner_all | P::group_read, true, false},
        ModeCase{"OthersRead", P::owner_all | P::others_read, false, true},
        ModeCase{"SearchAloneLetsIn", P::owner_all | P::group_exec | P::others_exec, true, true},
        ModeCase{"WriteAloneDoesNot", P::owner_all | P::group_write | P::others_write, false,
                 false},
        ModeCase{"Usual",
                 P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec,
                 true, true}),
    testing::CaseName());

TEST_F(FoldersTest, ReadersOfAFileFail) {
  const std::string file = PathOf("Backup\\Sales_Sun.zip");
  EXPECT_EQ(FailureText([&] { platform_.FolderReaders(file); }),
            ExpectedFailure("FolderReaders", Native(file), "", ENOTDIR));
}
#else
// The SID of an access list's entry; the kinds the tests set all begin as
// the allow entry does.
PSID SidOf(PACL list, DWORD index) {
  void* ace = nullptr;
  if (!::GetAce(list, index, &ace)) return nullptr;
  return &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
}

// Whether the folder's access list is now `wanted`, entry for entry: wine
// takes any list and gives one of its own, made from the Unix permissions.
bool Kept(const std::wstring& folder, PACL wanted) {
  PACL got = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &got, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool same = (got == nullptr) == (wanted == nullptr);
  if (same && got != nullptr) {
    same = got->AceCount == wanted->AceCount;
    for (DWORD i = 0; same && i < got->AceCount; ++i)
      same = ::EqualSid(SidOf(got, i), SidOf(wanted, i));
  }
  ::LocalFree(descriptor);
  return same;
}

// Gives the folder an access list of the test's own, from its SDDL text;
// false where the system does not keep it.
bool SetAccessList(const std::wstring& folder, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (sddl != nullptr) {
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    EXPECT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  }
  const DWORD error =
      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
  EXPECT_EQ(error, DWORD{ERROR_SUCCESS});
  const bool kept = error == ERROR_SUCCESS && Kept(folder, dacl);
  if (descriptor != nullptr) ::LocalFree(descriptor);
  return kept;
}

constexpr const char* kNotKept = "the system did not keep the access list set (wine makes its own)";

struct AccessListCase {
  std::string name;
  friend void PrintTo(const AccessListCase& c, std::ostream* os) { *os << c.name; }
  const wchar_t* sddl;
  std::vector<std::string> sids;
};

class AccessListTest : public PlatformTest, public ::testing::WithParamInterface<AccessListCase> {};

TEST_P(AccessListTest, AllowEntriesThatReadTheFolderOrItsFiles) {
  MakeFolder(PathOf("Backup"));
  if (!SetAccessList(FsPath(PathOf("Backup")).wstring(), GetParam().sddl)) GTEST_SKIP() << kNotKept;
  std::vector<std::string> sids;
  for (const FolderReader& reader : platform_.FolderReaders(PathOf("Backup"))) {
    EXPECT_FALSE(reader.name.empty()) << reader.sid;
    sids.push_back(reader.sid);
  }
  EXPECT_EQ(sids, GetParam().sids);
}

// SY: SYSTEM, BA: the Administrators, BU: the Users, WD: Everyone, AU: the
// authenticated users, CO: CREATOR OWNER. OI: files made in the folder
// inherit it, CI: subfolders do, IO: for them only.
INSTANTIATE_TEST_SUITE_P(
    AccessLists, AccessListTest,
    ::testing::Values(
        AccessListCase{"SystemAndAdministrators",
                       L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                       {"S-1-5-18", "S-1-5-32-544"}},
        AccessListCase{"ReadOfFilesOnly",
                       L"D:P(A;OICI;FA;;;SY)(A;OIIO;FR;;;BU)",
                       {"S-1-5-18", "S-1-5-32-545"}},
        AccessListCase{
            "SubfoldersOnlyDoNotCount", L"D:P(A;OICI;FA;;;SY)(A;CIIO;FR;;;BU)", {"S-1-5-18"}},
        AccessListCase{
            "WritingAloneDoesNotCount", L"D:P(A;OICI;FA;;;SY)(A;OICI;FW;;;BU)", {"S-1-5-18"}},
        AccessListCase{
            "GenericRightsCount", L"D:P(A;OICIIO;GA;;;CO)(A;OICI;GR;;;WD)", {"S-1-3-0", "S-1-1-0"}},
        AccessListCase{
            "DenyEntriesAreNotReaders", L"D:P(D;OICI;FR;;;AU)(A;OICI;FA;;;SY)", {"S-1-5-18"}},
        AccessListCase{"EachAccountOnce",
                       L"D:P(A;OICI;FR;;;BU)(A;OICI;FA;;;SY)(A;;FA;;;BU)",
                       {"S-1-5-32-545", "S-1-5-18"}},
        AccessListCase{"NoEntriesNoReaders", L"D:P", {}}),
    testing::CaseName());

TEST_F(FoldersTest, NoAccessListLetsEveryoneRead) {
  if (!SetAccessList(FsPath(folder_).wstring(), nullptr)) GTEST_SKIP() << kNotKept;
  const std::vector<FolderReader> expected = {{"Everyone", "S-1-1-0"}};
  EXPECT_EQ(platform_.FolderReaders(folder_), expected);
}

// Whatever the system's list: wine gives any folder one of its own, SYSTEM,
// the user and Everyone.
TEST_F(FoldersTest, ReadersOfAPlainFolderAreNamed) {
  const std::vector<FolderReader> readers = platform_.FolderReaders(folder_);
  EXPECT_FALSE(readers.empty());
  for (const FolderReader& reader : readers) {
    EXPECT_EQ(reader.sid.rfind("S-1-", 0), 0u) << reader.name;
    EXPECT_FALSE(reader.name.empty()) << reader.sid;
  }
}
#endif

}  // namespace
}  // namespace backup
