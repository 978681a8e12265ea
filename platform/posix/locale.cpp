// POSIX only: the locale's weekday names, in UTF-8.
#include "platform/posix/locale.h"

#include <locale.h>

#include <cwchar>

#include "platform/text/utf8.h"

namespace backup {
namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The thread's locale while it lives; the previous one comes back after.
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name)
      : locale_(newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
    if (locale_ == static_cast<locale_t>(nullptr)) {
      locale_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }
    if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
  }
  ~ThreadLocale() {
    if (locale_ == static_cast<locale_t>(nullptr)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (IsHighSurrogate(c) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      const char32_t low = static_cast<char32_t>(text[++i]);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string AbbreviatedWeekday(const std::tm& date, const char* localeName) {
  const ThreadLocale locale(localeName);
  // Wide output is Unicode in every locale, so the name comes out right
  // whatever the locale's own character set is.
  wchar_t name[64] = {};
  const std::size_t length = std::wcsftime(name, sizeof name / sizeof name[0], L"%a", &date);
  return WideToUtf8(std::wstring_view(name, length));
}

}  // namespace backup
