// Reads back what Windows itself sees of a program's version resource and
// manifest: version_check.exe <program>. Prints one "name=value" line per
// string of the U.S. English Unicode block, the fixed file version as
// "Fixed=a.b.c.d", then "Manifest:" and the manifest's text. Exits with 1
// when the program has no version resource or no manifest.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintString(const std::vector<unsigned char>& info, const wchar_t* name) {
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (::VerQueryValueW(info.data(), query.c_str(), &value, &length) && length > 0) {
    std::wprintf(L"%ls=%ls\n", name, static_cast<const wchar_t*>(value));
  }
}

bool PrintVersion(const wchar_t* program) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program, &ignored);
  if (size == 0) return false;
  std::vector<unsigned char> info(size);
  if (!::GetFileVersionInfoW(program, 0, size, info.data())) return false;
  for (const wchar_t* name :
       {L"ProductName", L"CompanyName", L"FileDescription", L"FileVersion", L"ProductVersion",
        L"OriginalFilename", L"InternalName", L"LegalCopyright"}) {
    PrintString(info, name);
  }
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(info.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  std::wprintf(L"Fixed=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
               LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
               LOWORD(fixed->dwFileVersionLS));
  return true;
}

bool PrintManifest(const wchar_t* program) {
  const HMODULE module = ::LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  const HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  const HGLOBAL loaded = resource == nullptr ? nullptr : ::LoadResource(module, resource);
  const void* data = loaded == nullptr ? nullptr : ::LockResource(loaded);
  if (data != nullptr) {
    std::fflush(stdout);
    std::printf("Manifest:\n%.*s\n", static_cast<int>(::SizeofResource(module, resource)),
                static_cast<const char*>(data));
  }
  ::FreeLibrary(module);
  return data != nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: version_check <program>\n");
    return 2;
  }
  const bool version = PrintVersion(argv[1]);
  const bool manifest = PrintManifest(argv[1]);
  return version && manifest ? 0 : 1;
}
