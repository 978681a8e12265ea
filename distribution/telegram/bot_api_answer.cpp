#include "distribution/telegram/bot_api_answer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace backup {
namespace {

constexpr int kMostDepth = 64;

// One JSON value, as far as an answer is read: the kind, the text of a
// string, number or Boolean, and the members of an object.
struct Value {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  std::string text;
  // An object's members: names[i] names values[i]. (Two vectors, as a
  // vector may hold the type being defined but a pair of it may not.)
  std::vector<std::string> names;
  std::vector<Value> values;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The whole text as one value with nothing but white space around it.
  std::optional<Value> Document() {
    std::optional<Value> value = ReadValue(0);
    SkipSpace();
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool TakeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<Value> ReadValue(int depth) {
    if (depth > kMostDepth) return std::nullopt;
    SkipSpace();
    if (at_ >= text_.size()) return std::nullopt;
    Value value;
    switch (text_[at_]) {
      case '{':
        return ReadObject(depth);
      case '[':
        return ReadArray(depth);
      case '"': {
        std::optional<std::string> text = ReadString();
        if (!text) return std::nullopt;
        value.kind = Value::Kind::kString;
        value.text = std::move(*text);
        return value;
      }
      case 't':
      case 'f':
        value.kind = Value::Kind::kBoolean;
        value.text = text_[at_] == 't' ? "true" : "false";
        if (!TakeWord(value.text)) return std::nullopt;
        return value;
      case 'n':
        if (!TakeWord("null")) return std::nullopt;
        return value;
      default:
        return ReadNumber();
    }
  }

  std::optional<Value> ReadObject(int depth) {
    Take('{');
    Value object;
    object.kind = Value::Kind::kObject;
    SkipSpace();
    if (Take('}')) return object;
    while (true) {
      SkipSpace();
      std::optional<std::string> name = ReadString();
      SkipSpace();
      if (!name || !Take(':')) return std::nullopt;
      std::optional<Value> member = ReadValue(depth + 1);
      if (!member) return std::nullopt;
      object.names.push_back(std::move(*name));
      object.values.push_back(std::move(*member));
      SkipSpace();
      if (Take('}')) return object;
      if (!Take(',')) return std::nullopt;
    }
  }

  std::optional<Value> ReadArray(int depth) {
    Take('[');
    Value array;
    array.kind = Value::Kind::kArray;
    SkipSpace();
    if (Take(']')) return array;
    while (true) {
      // The items are read through and dropped: no answer field the
      // program reads is an array.
      if (!ReadValue(depth + 1)) return std::nullopt;
      SkipSpace();
      if (Take(']')) return array;
      if (!Take(',')) return std::nullopt;
    }
  }

  std::optional<Value> ReadNumber() {
    const std::size_t start = at_;
    Take('-');
    if (Take('0')) {
    } else if (!TakeDigits()) {
      return std::nullopt;
    }
    if (Take('.') && !TakeDigits()) return std::nullopt;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!TakeDigits()) return std::nullopt;
    }
    Value number;
    number.kind = Value::Kind::kNumber;
    number.text = std::string(text_.substr(start, at_ - start));
    return number;
  }

  bool TakeDigits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  // Four hexadecimal digits after "\u".
  std::optional<std::uint32_t> ReadCodeUnit() {
    if (text_.size() - at_ < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigitValue(text_[at_++]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
  }

  // A "\u" escape, with the second half of a surrogate pair when the first
  // needs one; a lone surrogate becomes U+FFFD.
  std::optional<std::uint32_t> ReadEscapedCode() {
    std::optional<std::uint32_t> unit = ReadCodeUnit();
    if (!unit) return std::nullopt;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return 0xFFFD;
    if (*unit < 0xD800 || *unit > 0xDBFF) return unit;
    if (!TakeWord("\\u")) return 0xFFFD;
    const std::size_t second = at_;
    std::optional<std::uint32_t> low = ReadCodeUnit();
    if (!low) return std::nullopt;
    if (*low < 0xDC00 || *low > 0xDFFF) {
      at_ = second - 2;  // read it again as an escape of its own
      return 0xFFFD;
    }
    return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
  }

  std::optional<std::string> ReadString() {
    if (!Take('"')) return std::nullopt;
    std::string text;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return text;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        text += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char escaped = text_[at_++];
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          text += escaped;
          break;
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'u': {
          std::optional<std::uint32_t> code = ReadEscapedCode();
          if (!code) return std::nullopt;
          AppendUtf8(text, *code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

const Value* Member(const Value& object, std::string_view name) {
  // A name given twice: the last one counts, as most readers take it.
  const Value* found = nullptr;
  for (std::size_t i = 0; i < object.names.size(); ++i) {
    if (object.names[i] == name) found = &object.values[i];
  }
  return found;
}

}  // namespace

std::optional<BotApiAnswer> ReadBotApiAnswer(std::string_view json) {
  const std::optional<Value> document = Reader(json).Document();
  if (!document || document->kind != Value::Kind::kObject) return std::nullopt;
  const Value* ok = Member(*document, "ok");
  if (ok == nullptr || ok->kind != Value::Kind::kBoolean) return std::nullopt;
  BotApiAnswer answer;
  answer.ok = ok->text == "true";
  const Value* description = Member(*document, "description");
  if (description != nullptr && description->kind == Value::Kind::kString) {
    answer.description = description->text;
  }
  const Value* result = Member(*document, "result");
  if (result != nullptr && result->kind == Value::Kind::kObject) {
    for (std::size_t i = 0; i < result->names.size(); ++i) {
      const Value& value = result->values[i];
      if (value.kind == Value::Kind::kString || value.kind == Value::Kind::kNumber ||
          value.kind == Value::Kind::kBoolean) {
        answer.result[result->names[i]] = value.text;
      }
    }
  }
  return answer;
}

}  // namespace backup
