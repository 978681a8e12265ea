#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace backup {

// The few fields of a Bot API answer that the program reads. Every answer is
// a JSON object with a Boolean "ok"; a refusal carries a "description", a
// success its "result".
struct BotApiAnswer {
  bool ok = false;
  std::string description;
  // The members of "result" that are plain values, by name: strings as their
  // text (UTF-8, escapes undone), numbers as written, Booleans as "true" or
  // "false". Objects, arrays and nulls inside it are left out; so is all of
  // it when "result" is no object.
  std::map<std::string, std::string> result;
};

// Reads an answer. Nothing when the text is not one whole JSON object (RFC
// 8259) with a Boolean "ok", or nests deeper than 64 levels.
std::optional<BotApiAnswer> ReadBotApiAnswer(std::string_view json);

}  // namespace backup
