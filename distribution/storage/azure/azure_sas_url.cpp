#include "distribution/storage/azure/azure_sas_url.h"

#include <vector>

#include "platform/failure.h"
#include "platform/text/ascii.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/web_address.h"

namespace backup {
namespace {

using std::chrono::sys_seconds;

constexpr std::string_view kKey = "AzureSasUrl";

[[noreturn]] void Refuse(const std::string& why) { throw Failure(std::string(kKey) + " " + why); }

// Reads `count` decimal digits at `at`, moving past them.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

bool Skip(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// An expiry in the forms Azure reads: "YYYY-MM-DD", and that followed by
// "Thh:mm", "Thh:mm:ss" or "Thh:mm:ss.fffffff" and "Z" or an offset
// "+hh:mm" / "-hh:mm".
std::optional<sys_seconds> ReadExpiry(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  const auto y = Digits(text, at, 4);
  if (!y || !Skip(text, at, '-')) return std::nullopt;
  const auto m = Digits(text, at, 2);
  if (!m || !Skip(text, at, '-')) return std::nullopt;
  const auto d = Digits(text, at, 2);
  if (!d) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)},
                            day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  sys_seconds time{sys_days{date}};
  if (at == text.size()) return time;
  if (!Skip(text, at, 'T')) return std::nullopt;
  const auto hh = Digits(text, at, 2);
  if (!hh || *hh > 23 || !Skip(text, at, ':')) return std::nullopt;
  const auto mm = Digits(text, at, 2);
  if (!mm || *mm > 59) return std::nullopt;
  int secondsPart = 0;
  if (Skip(text, at, ':')) {
    const auto s = Digits(text, at, 2);
    if (!s || *s > 59) return std::nullopt;
    secondsPart = *s;
    if (Skip(text, at, '.')) {
      const std::size_t first = at;
      while (at < text.size() && IsAsciiDigit(text[at])) ++at;
      if (at == first) return std::nullopt;
    }
  }
  time += hours{*hh} + minutes{*mm} + seconds{secondsPart};
  if (Skip(text, at, 'Z')) return at == text.size() ? std::optional(time) : std::nullopt;
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
  const int sign = text[at++] == '+' ? 1 : -1;
  const auto offsetHours = Digits(text, at, 2);
  if (!offsetHours || !Skip(text, at, ':')) return std::nullopt;
  const auto offsetMinutes = Digits(text, at, 2);
  if (!offsetMinutes || at != text.size()) return std::nullopt;
  // 12:00+02:00 is 10:00 UTC.
  return time - sign * (hours{*offsetHours} + minutes{*offsetMinutes});
}

struct QueryItem {
  std::string_view name;
  std::string_view value;
};

std::vector<QueryItem> QueryItems(std::string_view query) {
  std::vector<QueryItem> items;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    const std::size_t equals = item.find('=');
    items.push_back(
        {item.substr(0, equals), equals == std::string_view::npos ? "" : item.substr(equals + 1)});
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return items;
}

}  // namespace

AzureContainer ReadAzureSasUrl(std::string_view url) {
  if (url.empty()) Refuse("is not set: write the container's URL with its SAS token");
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
      Refuse("holds a space or a control character: copy the URL again, on one line");
    }
  }
  AzureContainer container;
  const std::string scheme = WebScheme(url);
  if (scheme.empty()) Refuse("is not an https:// URL");
  container.plainHttp = scheme == "http";
  const std::size_t hostStart = scheme.size() + 3;
  if (url.find('#') != std::string_view::npos) Refuse("holds a \"#\": copy the URL again");
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos || question + 1 == url.size()) {
    Refuse("holds no SAS token (the part after \"?\"): generate a SAS for the container");
  }
  const std::string_view beforeQuery = url.substr(0, question);
  const std::size_t pathStart = beforeQuery.find('/', hostStart);
  const std::string_view host =
      beforeQuery.substr(hostStart, pathStart == std::string_view::npos ? std::string_view::npos
                                                                        : pathStart - hostStart);
  if (host.empty() || host.find('@') != std::string_view::npos) {
    Refuse("names no host to send to (write https://<account>.blob.core.windows.net/<container>)");
  }
  std::string_view path =
      pathStart == std::string_view::npos ? std::string_view() : beforeQuery.substr(pathStart);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) {
    Refuse(
        "names no container: write the container's URL, "
        "https://<account>.blob.core.windows.net/<container>?<SAS token>");
  }
  container.address = std::string(beforeQuery.substr(0, pathStart)) + std::string(path);
  container.sas = std::string(url.substr(question + 1));
  for (const QueryItem& item : QueryItems(container.sas)) {
    if (item.name == "sp") {
      container.permissions = PercentDecoded(item.value);
    } else if (item.name == "se") {
      const std::string text = PercentDecoded(item.value);
      container.expiry = ReadExpiry(text);
      if (!container.expiry) {
        Refuse("has an expiry se=" + text + " that is no date Azure reads: generate the SAS again");
      }
    }
  }
  if (SasSignature(url).empty())
    Refuse("holds no signature (sig=): generate the SAS for the container again");
  return container;
}

bool SasAllows(const AzureContainer& container, char letter) {
  return !container.permissions || container.permissions->find(letter) != std::string::npos;
}

std::string_view SasSignature(std::string_view url) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return {};
  const std::string_view query = url.substr(question + 1, url.find('#') - question - 1);
  for (const QueryItem& item : QueryItems(query)) {
    if (item.name == "sig") return item.value;
  }
  return {};
}

}  // namespace backup
