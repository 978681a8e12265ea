// Windows only: what a folder offers the backup: room, writing, its files
// and who may read them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "platform/system_platform.h"
#include "platform/temporary_name.h"
#include "platform/win32/api.h"
#include "platform/win32/error.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

namespace backup {
namespace {

constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// `name` in the folder `folder`, which may end with its separator.
std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
  return folder + L"\\" + name;
}

// Memory the system allocated with LocalAlloc for the caller.
struct LocalMemory {
  ~LocalMemory() {
    if (pointer != nullptr) ::LocalFree(pointer);
  }
  HLOCAL pointer = nullptr;
};

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "";
  const LocalMemory memory{text};
  return WideToUtf8(text);
}

// "DOMAIN\name" as the system names the account, "name" for one without a
// domain ("Everyone"), or empty when it has no name here.
std::string AccountName(PSID sid) {
  DWORD nameSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use{};
  ::LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use);
  if (nameSize == 0) return "";
  std::wstring name(nameSize, L'\0');
  std::wstring domain(domainSize, L'\0');
  if (!::LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize,
                           &use)) {
    return "";
  }
  name.resize(nameSize);
  domain.resize(domainSize);
  return WideToUtf8(domain.empty() ? name : domain + L"\\" + name);
}

// An allow entry that lets its account read the folder's own entries or
// the files made in it (inherit-only entries for subfolders alone do not).
bool GivesRead(const ACE_HEADER& header, ACCESS_MASK mask) {
  if (header.AceType != ACCESS_ALLOWED_ACE_TYPE &&
      header.AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
    return false;
  }
  const bool applies =
      (header.AceFlags & INHERIT_ONLY_ACE) == 0 || (header.AceFlags & OBJECT_INHERIT_ACE) != 0;
  return applies && (mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
}

}  // namespace

// FILE_FLAG_DELETE_ON_CLOSE: the file goes with its handle, also when this
// program is killed, and the handle is not shared, so no one else opens it
// meanwhile (the cleaner of a copy into the same folder included).
void SystemPlatform::ProbeWritable(const std::string& folder) {
  const std::wstring native = SystemPath("ProbeWritable", folder);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring path = InFolder(native, CopyTemporaryName<wchar_t>());
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file.IsOpen()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      throw SystemFailure("ProbeWritable", folder, "CreateFileW", error);
    }
    DWORD written = 0;
    if (!::WriteFile(file.Get(), "\n", 1, &written, nullptr)) {
      throw SystemFailure("ProbeWritable", folder, "WriteFile", ::GetLastError());
    }
    if (const DWORD error = file.Close()) {
      throw SystemFailure("ProbeWritable", folder, "CloseHandle", error);
    }
    return;
  }
  throw SystemFailure("ProbeWritable", folder, "CreateFileW", ERROR_FILE_EXISTS);
}

// The bytes available to the caller: the account's disk quota counts.
std::uint64_t SystemPlatform::FreeSpace(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(SystemPath("FreeSpace", folder).c_str(), &available, nullptr,
                             nullptr)) {
    throw SystemFailure("FreeSpace", folder, ::GetLastError());
  }
  return available.QuadPart;
}

// The times are FILETIME's, 100 ns units since 1601.
std::vector<FolderFile> SystemPlatform::ListFiles(const std::string& folder) {
  const std::wstring pattern = InFolder(SystemPath("ListFiles", folder), L"*");
  WIN32_FIND_DATAW entry{};
  const HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                          FindExSearchNameMatch, nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) {
    throw SystemFailure("ListFiles", folder, "FindFirstFileExW", ::GetLastError());
  }
  const std::unique_ptr<void, decltype(&::FindClose)> search(first, ::FindClose);
  std::vector<FolderFile> files;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | kHiddenOrSystem)) != 0) continue;
    files.push_back({WideToUtf8(entry.cFileName),
                     (std::uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow,
                     (std::uint64_t{entry.ftLastWriteTime.dwHighDateTime} << 32) |
                         entry.ftLastWriteTime.dwLowDateTime});
  } while (::FindNextFileW(search.get(), &entry));
  if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
    throw SystemFailure("ListFiles", folder, "FindNextFileW", error);
  }
  return files;
}

std::vector<FolderReader> SystemPlatform::FolderReaders(const std::string& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetNamedSecurityInfoW(SystemPath("FolderReaders", folder).c_str(),
                                              SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    throw SystemFailure("FolderReaders", folder, "GetNamedSecurityInfoW", error);
  }
  const LocalMemory memory{descriptor};
  // No access list at all lets everyone in.
  if (dacl == nullptr) return {{"Everyone", "S-1-1-0"}};

  std::vector<FolderReader> readers;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    if (!::GetAce(dacl, index, &ace)) {
      throw SystemFailure("FolderReaders", folder, "GetAce", ::GetLastError());
    }
    // The callback kind begins as the plain one: header, mask, SID.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (!GivesRead(allowed->Header, allowed->Mask)) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const std::string sidText = SidText(sid);
    bool listed = false;
    for (const FolderReader& reader : readers) listed = listed || reader.sid == sidText;
    if (listed) continue;
    const std::string name = AccountName(sid);
    readers.push_back({name.empty() ? sidText : name, sidText});
  }
  return readers;
}

// A drive's top ("D:\\") carries the hidden and system attributes on NTFS:
// only whether the entry is a folder counts here.
void SystemPlatform::ExpectFolder(const std::string& folder) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath("ExpectFolder", folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw SystemFailure("ExpectFolder", folder, ::GetLastError());
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw SystemFailure("ExpectFolder", folder, ERROR_DIRECTORY);
  }
}

// The user of the process's token, by its name; its SID where it has none.
std::string SystemPlatform::CurrentAccount() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw SystemFailure("CurrentAccount", "", "OpenProcessToken", ::GetLastError());
  }
  const UniqueHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size == 0 ? sizeof(TOKEN_USER) : size);
  if (!::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()),
                             &size)) {
    throw SystemFailure("CurrentAccount", "", "GetTokenInformation", ::GetLastError());
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  const std::string name = AccountName(sid);
  return name.empty() ? SidText(sid) : name;
}

}  // namespace backup
