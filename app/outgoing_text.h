#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_store.h"

namespace backup {

// What stands in a text for a secret of the settings.
inline constexpr std::string_view kSecretMask = "********";
// A secret of this many characters or more is masked wherever it occurs,
// inside other words too (a password after "-p", a token in an address); a
// shorter one only where it stands whole, no letter or digit right before or
// after it, so that it neither changes nor points at a word that merely
// holds it ("e" in "failed").
inline constexpr std::size_t kSecretMaskedInsideWords = 4;

// The most of a tool's output that goes out: its last lines, within a few
// KiB, so a Telegram message (4096 characters) still holds it.
inline constexpr std::size_t kToolOutputTailBytes = 2048;

// The most of a reason that goes out, from its start: the search path it
// may name can be long.
inline constexpr std::size_t kReasonBytes = 2048;

// The most of a message that is shown: the message box, the line on
// standard error and the event-log entry stay readable, and the entry
// within what the event log keeps of one text (31,839 characters), tool
// output included.
inline constexpr std::size_t kMessageBytes = 4096;
// The most of an alert that a Telegram message carries: the Bot API takes
// 1 to 4,096 characters. Counted in UTF-16 code units, which are never
// fewer than characters, however the service counts.
inline constexpr std::size_t kTelegramUnits = 4096;

// The one exit for every text about a run that leaves the program: the
// message (message box, standard error, event log), the reason and the tool
// output beside it, and both alerts. Every text passes through here on its way out, so
// that none of them can carry what must not leave:
// - each secret of the settings (SecretValues) is replaced by kSecretMask
//   wherever it occurs (a short one where it stands whole, see
//   kSecretMaskedInsideWords), in the tool's output too; the program's own
//   fixed words (a run's message, the alerts' sentences) are never masked;
// - the text is made valid UTF-8, every invalid byte a U+FFFD, and control
//   characters are written out ("\x1b", "\x00"), so that no escape sequence
//   reaches a terminal and no service refuses the text; tab and line ends
//   stay where a text has lines;
// - it is cut to what its channel takes.
class OutgoingText {
 public:
  explicit OutgoingText(const SettingsStore& settings);

  // The run's message, on one line: one of the program's own, as it is, or
  // "Error: " and a failure's text, which is masked. A message that echoed
  // a settings value holding a line feed (a file saved with LF line ends)
  // names that cause instead, keeping its first word ("Error:"). Within
  // kMessageBytes.
  std::string Message(std::string_view message) const;
  // What is known of why a stage failed, as lines, within kReasonBytes.
  // One that echoed a settings value holding a line feed names that cause
  // instead, as Message does.
  std::string Reason(std::string_view reason) const;
  // What a failed tool printed, as lines, cut by ToolOutputTail after its
  // secrets are masked: a secret that the platform's own cut of the output
  // split is in a line that this cut drops.
  std::string ToolOutput(std::string_view output) const;
  // A line of its own, such as a name an alert gives or a finding of
  // backup-check.
  std::string Line(std::string_view text) const;

  // An alert's subject (a line), its text of lines for a mail and for a
  // Telegram message (within kTelegramUnits), made printable as Line makes
  // a text but unmasked: an alert is the program's sentences around texts
  // that passed this class already, and masking the whole would mask its
  // sentences' words.
  static std::string AlertLine(std::string_view text);
  static std::string AlertMailText(std::string_view text);
  static std::string AlertTelegramText(std::string_view text);

 private:
  std::string Masked(std::string_view text) const;
  std::optional<std::string> LineFeedCause(std::string_view masked) const;

  std::vector<std::string> secrets_;
  std::string keyWithLineFeed_;  // empty when no value holds one
};

// The end of `output` that fits kToolOutputTailBytes, starting at a line
// start when the cut falls inside the output, never inside a UTF-8
// character; surrounding line ends removed.
std::string ToolOutputTail(std::string_view output);

// `text` as valid UTF-8 with control characters written out (see
// OutgoingText); with `lines`, tab, CR and LF stay as they are.
std::string PrintableUtf8(std::string_view text, bool lines);

// The start of UTF-8 `text` within `units` UTF-16 code units, never inside
// a character, with "…" at its end when anything was cut.
std::string CutToUtf16Units(std::string_view text, std::size_t units);
// The same, within `bytes` bytes.
std::string CutToBytes(std::string_view text, std::size_t bytes);

}  // namespace backup
