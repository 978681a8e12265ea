// libFuzzer target: the bytes of a settings file, cut into lines as the
// platform does after reading them (SplitLines), then read into a store
// (ReadSettingsLines). Besides crashes and the sanitizers' findings, each input
// is held against the format's rules written out again independently below;
// any difference aborts, which libFuzzer reports as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/text_lines.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"

namespace backup {
namespace {

constexpr const char* kSource = "fuzz.txt";

[[noreturn]] void Violated(const std::string& what) {
  std::fprintf(stderr, "settings reader property violated: %s\n", what.c_str());
  std::abort();
}

void Require(bool holds, const std::string& what) {
  if (!holds) Violated(what);
}

// Lines of a file: CR LF counts as one CR, every CR ends a line, and the text
// after the last CR is a line only when it is not empty. A lone LF is text.
// (Cut with find rather than byte by byte: libFuzzer's tracing of every
// comparison would make this check cost more than the code it checks.)
std::vector<std::string> ExpectedLines(std::string_view bytes) {
  std::string crOnly;
  std::size_t from = 0;
  for (auto crlf = bytes.find("\r\n"); crlf != std::string_view::npos;
       crlf = bytes.find("\r\n", from)) {
    crOnly.append(bytes.substr(from, crlf + 1 - from));
    from = crlf + 2;
  }
  crOnly.append(bytes.substr(from));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto cr = crOnly.find('\r'); cr != std::string::npos; cr = crOnly.find('\r', start)) {
    lines.push_back(crOnly.substr(start, cr - start));
    start = cr + 1;
  }
  if (start < crOnly.size()) lines.push_back(crOnly.substr(start));
  return lines;
}

std::string WithoutSurroundingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t leading = 0;
  while (leading < text.size() && text[leading] == ' ') ++leading;
  return text.substr(leading);
}

// Characters, not bytes: a UTF-8 continuation byte (10xxxxxx) adds none.
std::size_t CharactersIn(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) >> 6) != 2) ++count;
  }
  return count;
}

struct ExpectedRead {
  std::map<std::string, std::string> entries;  // when nothing overflows
  std::string failure;                         // the message of the first overflowing line
};

ExpectedRead ExpectedStore(const std::vector<std::string>& lines) {
  ExpectedRead read;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::size_t position = CharactersIn(line.substr(0, equals)) + 1;
    if (position > kMaxSettingsKeyPosition) {
      read.failure = std::string(kSource) + ":" + std::to_string(index + 1) +
                     ": overflow: the first \"=\" stands at position " + std::to_string(position) +
                     ", past " + std::to_string(kMaxSettingsKeyPosition);
      return read;
    }
    const std::string key = WithoutSurroundingSpaces(line.substr(0, equals));
    if (key.empty()) continue;
    read.entries[key] = WithoutSurroundingSpaces(line.substr(equals + 1));
  }
  return read;
}

// Texts that a faulty cut or trim would store as keys: the untrimmed key and
// the key trimmed on one side only, and a line without "=" as a whole.
std::vector<std::string> NearMissKeys(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  for (const std::string& line : lines) {
    const std::string raw = line.substr(0, line.find('='));
    const std::size_t first = raw.find_first_not_of(' ');
    const std::size_t last = raw.find_last_not_of(' ');
    keys.push_back(raw);
    if (first != std::string::npos) {
      keys.push_back(raw.substr(first));
      keys.push_back(raw.substr(0, last + 1));
    }
  }
  return keys;
}

void CheckRead(const std::vector<std::string>& lines) {
  const ExpectedRead expected = ExpectedStore(lines);
  SettingsStore store;
  try {
    ReadSettingsLines(lines, kSource, store);
  } catch (const Failure& failure) {
    // The reader's one way to fail; anything else thrown escapes and aborts.
    Require(!expected.failure.empty(), std::string("unexpected failure: ") + failure.what());
    Require(failure.what() == expected.failure,
            std::string("failure text: ") + failure.what() + " instead of " + expected.failure);
    return;
  }
  Require(expected.failure.empty(), "no failure, expected: " + expected.failure);
  for (const auto& [key, value] : expected.entries) {
    Require(store.Exists(key), "key missing (" + std::to_string(key.size()) + " bytes)");
    Require(store.Item(key) == value, "wrong value (" + std::to_string(store.Item(key).size()) +
                                          " bytes instead of " + std::to_string(value.size()) +
                                          ")");
  }
  for (const std::string& key : NearMissKeys(lines)) {
    Require(expected.entries.count(key) != 0 || !store.Exists(key),
            "stored a key that no line sets (" + std::to_string(key.size()) + " bytes)");
  }
}

}  // namespace
}  // namespace backup

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = backup::SplitLines(bytes);
  backup::Require(
      lines == backup::ExpectedLines(bytes),
      "lines differ from the line-end rules (" + std::to_string(lines.size()) + " lines)");
  backup::CheckRead(lines);
  return 0;
}
