#include "settings/settings_reader.h"

#include <string_view>

#include "platform/failure.h"
#include "platform/text/utf8.h"

namespace backup {
namespace {

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Character position (from 1) of the byte at `offset` in UTF-8 text: UTF-8
// continuation bytes do not start a character.
std::size_t CharacterPosition(std::string_view text, std::size_t offset) {
  std::size_t position = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (!IsUtf8Continuation(text[i])) ++position;
  }
  return position;
}

void ReadSettingsFile(Platform& platform, const std::string& path, SettingsStore& store) {
  ReadSettingsLines(platform.ReadLines(path), path, store);
}

}  // namespace

std::optional<SettingsLine> ReadSettingsLine(std::string_view line, const std::string& source,
                                             std::size_t number) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::size_t position = CharacterPosition(line, equals);
  if (position > kMaxSettingsKeyPosition) {
    throw Failure(source + ":" + std::to_string(number) +
                  ": overflow: the first \"=\" stands at position " + std::to_string(position) +
                  ", past " + std::to_string(kMaxSettingsKeyPosition));
  }
  const std::string_view key = TrimSpaces(line.substr(0, equals));
  if (key.empty()) return std::nullopt;
  return SettingsLine{std::string(key), std::string(TrimSpaces(line.substr(equals + 1)))};
}

void ReadSettingsLines(const std::vector<std::string>& lines, const std::string& source,
                       SettingsStore& store) {
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    if (auto read = ReadSettingsLine(lines[number - 1], source, number)) {
      store.Store(read->key, read->value);
    }
  }
}

bool LoadSettings(Platform& platform, const std::string& path, SettingsStore& store) {
  store = SettingsStore();
  if (!platform.FileExists(path)) return false;
  ReadSettingsFile(platform, path, store);
  return store.Exists("LocalBackupDir");
}

void MergeSettings(Platform& platform, const std::string& path, SettingsStore& store) {
  if (!platform.FileExists(path)) return;
  ReadSettingsFile(platform, path, store);
}

}  // namespace backup
