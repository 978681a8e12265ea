#include "settings/settings_check.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "platform/text/windows_path.h"
#include "settings/alert_recipients.h"
#include "settings/key_suggestion.h"
#include "settings/settings_keys.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"

namespace backup {
namespace {

// One line of a file that stores a key.
struct Entry {
  std::string key;      // as the backup stores it
  std::string written;  // as the administrator wrote it: without a byte-order mark before it
  std::string value;
  int line = 0;
};

// How a file's bytes begin.
enum class Mark { kNone, kUtf8, kUtf16 };

// One settings file as the backup reads it.
struct FileRead {
  std::string path;
  bool found = false;
  bool read = false;
  // Its lines mean what an editor shows: none holds a line feed or stands
  // past the key limit, and the file is not UTF-16.
  bool faithful = false;
  std::vector<Entry> entries;
};

// Where the value a key ends with was set.
struct Origin {
  std::string file;
  int line = 0;
};

// Whether an unknown key may be a secret key's line written wrongly, whose
// key could then hold part of the secret ("GmailAppPass abcd=efgh").
bool MayHoldSecret(std::string_view key, const std::vector<std::string_view>& closest,
                   const SettingsKeys& keys) {
  const std::string lower = AsciiLowerCase(key);
  for (const std::string_view secret : keys.Secrets()) {
    if (lower.find(AsciiLowerCase(secret)) != std::string::npos) return true;
  }
  return std::any_of(closest.begin(), closest.end(),
                     [&](std::string_view name) { return keys.IsSecret(name); });
}

// Values an administrator writes to mean off.
bool ReadsAsMeantOff(std::string_view value) {
  const std::string lower = AsciiLowerCase(value);
  return lower.empty() || lower == "n" || lower == "no" || lower == "false" || lower == "0" ||
         lower == "off";
}

// The start of a key that may be very long, never cut inside a character.
std::string ShownKey(std::string_view key) {
  constexpr std::size_t kShownBytes = 60;
  if (key.size() <= kShownBytes) return std::string(key);
  std::size_t end = kShownBytes;
  while (end > 0 && IsUtf8Continuation(key[end])) --end;
  return std::string(key.substr(0, end)) + "\xE2\x80\xA6";
}

std::string FileName(const std::string& path) { return std::string(WindowsFileName(path)); }

std::string Joined(const std::vector<std::string_view>& words, std::string_view separator) {
  std::string joined;
  for (const std::string_view word : words) {
    if (!joined.empty()) joined += separator;
    joined += word;
  }
  return joined;
}

// The first key of a file that starts with a UTF-8 byte-order mark, without
// it. Read in UTF-8 the mark is one character of three bytes; read in a
// single-byte ANSI code page it is three characters ("ï»¿" in 1252).
std::string WithoutMark(const std::string& key) {
  if (key.starts_with("\xEF\xBB\xBF")) return key.substr(3);
  std::size_t at = 0;
  for (int characters = 0; characters < 3 && at < key.size(); ++characters) {
    do ++at;
    while (at < key.size() && IsUtf8Continuation(key[at]));
  }
  return key.substr(at);
}

class SettingsFilesCheck {
 public:
  SettingsFilesCheck(Platform& platform, const SettingsKeys& keys)
      : platform_(platform), keys_(keys) {}

  Findings Run() {
    FileRead main = ReadFile(kMainSettingsPath, true);
    FileRead optional = ReadFile(kOptionalSettingsPath, false);
    if (main.read) CheckCompleteness(main, optional);
    // What the night would do is told only from files that read as they
    // look; the findings above say what to mend first.
    if (main.faithful && (!optional.found || optional.faithful)) {
      Merge(main);
      Merge(optional);
      CheckValues();
      DropToldMistypings();
    }
    for (const FileRead* file : {&optional, &main}) AddOkWhenClean(*file);
    // As a compiler lists its messages: by file, then by line, the file's
    // own findings first.
    const auto rank = [](const Finding& finding) {
      return std::pair(finding.file == kMainSettingsPath ? 0 : 1, finding.line);
    };
    std::stable_sort(findings_.begin(), findings_.end(),
                     [&](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
    return std::move(findings_);
  }

 private:
  void Add(Verdict verdict, const std::string& file, int line, std::string key, std::string text) {
    findings_.push_back({verdict, file, line, std::move(key), std::move(text)});
  }
  void AddAt(Verdict verdict, const std::string& key, std::string text) {
    const Origin& origin = origins_.at(key);
    Add(verdict, origin.file, origin.line, key, std::move(text));
  }

  FileRead ReadFile(const std::string& path, bool required) {
    FileRead file;
    file.path = path;
    std::vector<std::string> lines;
    try {
      file.found = platform_.FileExists(path);
      if (!file.found) {
        if (required) {
          Add(Verdict::kProblem, path, 0, "",
              "not found (a hidden or system file counts as missing): the backup would show "
              "\"settings.txt missing or incomplete.\"; create it with a line "
              "LocalBackupDir=<the backup folder>, as settings.txt.example shows");
        } else {
          Add(Verdict::kOk, path, 0, "", "not present; this file is optional");
        }
        return file;
      }
      lines = platform_.ReadLines(path);
    } catch (const std::exception& failure) {
      Add(Verdict::kProblem, path, 0, "",
          std::string("cannot be read (") + failure.what() +
              "): the backup would end with this error; let the account that runs it read the "
              "file");
      return file;
    }
    file.read = true;
    file.faithful = true;
    ReadLinesOf(file, lines, MarkOf(path));
    return file;
  }

  // The mark the file's bytes begin with. The lines are read in the ANSI
  // code page, in which a mark is no longer recognisable, so the bytes are
  // looked at themselves.
  Mark MarkOf(const std::string& path) {
    try {
      const std::unique_ptr<InputFile> input = platform_.OpenForReading(path);
      unsigned char bytes[3] = {};
      std::size_t count = 0;
      while (count < sizeof bytes) {
        const std::size_t got =
            input->Read(reinterpret_cast<char*>(bytes) + count, sizeof bytes - count);
        if (got == 0) break;
        count += got;
      }
      if (count == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return Mark::kUtf8;
      }
      if (count >= 2 &&
          ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return Mark::kUtf16;
      }
    } catch (const std::exception&) {
      // Read a moment ago: the lines tell the rest.
    }
    return Mark::kNone;
  }

  void ReadLinesOf(FileRead& file, const std::vector<std::string>& lines, Mark mark) {
    if (mark == Mark::kUtf16) {
      file.faithful = false;
      Add(Verdict::kProblem, file.path, 0, "",
          "is saved as Unicode (UTF-16), which the backup does not read: none of its lines sets "
          "what it shows; save it with the encoding ANSI (Notepad: Save as, Encoding)");
    }
    for (std::size_t number = 1; number <= lines.size(); ++number) {
      const int line = static_cast<int>(number);
      std::optional<SettingsLine> read;
      try {
        read = ReadSettingsLine(lines[number - 1], file.path, number);
      } catch (const std::exception&) {
        file.faithful = false;
        Add(Verdict::kProblem, file.path, line, "",
            "the first \"=\" stands past position " + std::to_string(kMaxSettingsKeyPosition) +
                ": the backup would end with an overflow error here; the text before the first "
                "\"=\" of a line is its key, so shorten it");
        break;
      }
      // A file in UTF-16 is all wrong at once: told above.
      if (mark != Mark::kUtf16 && lines[number - 1].find('\n') != std::string::npos) {
        file.faithful = false;
        const bool keyShown = read && read->key.find('\n') == std::string::npos;
        Add(Verdict::kProblem, file.path, line, keyShown ? ShownKey(read->key) : "",
            "holds line ends without a carriage return (LF only), so the backup reads the lines "
            "after it as part of this one; save the file with CR LF line ends (Notepad: "
            "Windows (CRLF))");
      }
      if (!read) continue;
      Entry entry{read->key, read->key, read->value, line};
      if (number == 1 && mark == Mark::kUtf8) entry.written = WithoutMark(entry.key);
      file.entries.push_back(std::move(entry));
    }
    if (mark == Mark::kUtf8) ReportMark(file);
    if (mark != Mark::kUtf16) CheckKeys(file);
  }

  void ReportMark(const FileRead& file) {
    const bool firstLineSets = !file.entries.empty() && file.entries.front().line == 1;
    const std::string how =
        "save the file without one, with the encoding ANSI (Notepad: Save as, Encoding)";
    if (!firstLineSets) {
      Add(Verdict::kWarning, file.path, 1, "",
          "starts with a byte-order mark (UTF-8): the backup reads the file in the ANSI code page, "
          "so letters outside ASCII read differently; " +
              how);
      return;
    }
    const Entry& first = file.entries.front();
    Add(Verdict::kProblem, file.path, 1, ShownKey(first.written),
        "the file starts with a byte-order mark (UTF-8), which the backup reads as part of this "
        "first key, so the line has no effect; " +
            how);
  }

  void CheckKeys(const FileRead& file) {
    std::map<std::string, int> lastLine;
    for (const Entry& entry : file.entries) {
      // A key holding a line feed is told of as such.
      if (entry.key.find('\n') != std::string::npos) continue;
      if (!keys_.IsKnown(entry.written)) {
        ReportUnknown(file, entry);
        continue;
      }
      auto [earlier, first] = lastLine.emplace(entry.key, entry.line);
      if (!first) {
        Add(Verdict::kWarning, file.path, entry.line, entry.key,
            "is set again (before, on line " + std::to_string(earlier->second) +
                "): this later line wins; delete the line that is not meant");
        earlier->second = entry.line;
      }
    }
  }

  void ReportUnknown(const FileRead& file, const Entry& entry) {
    const std::vector<std::string_view> closest = ClosestKeys(entry.written, keys_.Names());
    std::string text = "is not a key the backup reads, so the line has no effect";
    std::string key = ShownKey(entry.written);
    if (MayHoldSecret(entry.written, closest, keys_)) {
      // Not shown: the line may be a secret's line with its "=" misplaced.
      key.clear();
      text = "the key of this line (not shown: it is close to a secret key's name) " + text;
    }
    if (!closest.empty()) {
      text += "; did you mean " + Joined(closest, " or ") + "?";
      if (entry.written.find('\t') != std::string::npos) {
        text += " A tab stays part of the key: only spaces around it are removed";
      } else if (AsciiLowerCase(entry.written) == AsciiLowerCase(closest.front())) {
        text += " Keys are compared with their letter case";
      }
    }
    // A line that was likely meant as the one key: if that key turns out
    // to be missing where a part needs it, the two are one cause.
    if (closest.size() == 1) {
      mistyped_[std::string(closest.front())] = {findings_.size(), file.path, entry.line, key};
    }
    Add(Verdict::kWarning, file.path, entry.line, std::move(key), std::move(text));
  }

  void CheckCompleteness(const FileRead& main, const FileRead& optional) {
    const auto sets = [](const FileRead& file) {
      return std::find_if(file.entries.begin(), file.entries.end(),
                          [](const Entry& entry) { return entry.key == "LocalBackupDir"; });
    };
    if (sets(main) != main.entries.end()) return;
    std::string text =
        "is not set: the backup would show \"settings.txt missing or incomplete.\"; add a line "
        "LocalBackupDir=<the backup folder> to settings.txt";
    if (const auto there = sets(optional); there != optional.entries.end()) {
      text += " (" + FileName(optional.path) + " sets it on line " + std::to_string(there->line) +
              ", but only settings.txt counts for this test: move the line)";
    }
    Add(Verdict::kProblem, main.path, 0, "LocalBackupDir", std::move(text));
  }

  // The settings the backup ends with, the optional file's over the main
  // file's.
  void Merge(const FileRead& file) {
    for (const Entry& entry : file.entries) {
      const auto there = origins_.find(entry.key);
      if (there != origins_.end() && there->second.file != file.path && keys_.IsKnown(entry.key)) {
        Add(Verdict::kOk, file.path, entry.line, entry.key,
            "replaces the value of " + FileName(there->second.file) + " line " +
                std::to_string(there->second.line) + ": " + FileName(file.path) +
                " is read after it");
      }
      origins_[entry.key] = {file.path, entry.line};
      settings_.Store(entry.key, entry.value);
    }
  }

  bool IsSet(const std::string& key) const { return !settings_.Item(key).empty(); }

  void CheckValues() {
    CheckSwitchValues();
    CheckRequired();
    CheckLogin();
    for (const SwitchedPart& on : keys_.Parts()) {
      if (IsFlagOn(settings_, std::string(on.switchKey))) CheckNeeds(on);
    }
    CheckPartValues();
    CheckAlert();
  }

  void CheckSwitchValues() {
    for (const std::string_view flag : keys_.Switches()) {
      const std::string key(flag);
      if (!settings_.Exists(key) || IsFlagOn(settings_, key)) continue;
      const std::string& value = settings_.Item(key);
      if (ReadsAsMeantOff(value)) continue;
      if (key == "password") {
        // Its value may well be the archive's password, written here by
        // mistake: never shown.
        AddAt(Verdict::kWarning, key,
              "is not Y, so the archive gets no password: this key is the switch; write Y, and "
              "the password itself as zippassword");
      } else {
        AddAt(Verdict::kWarning, key,
              Quoted(value) +
                  " reads as off; write Y to turn it on, or N to keep it off: a switch is on "
                  "only for Y");
      }
    }
    const std::string& auth = settings_.Item("UseWindowsAuth");
    if (!UsesWindowsAuthentication(settings_) && !ReadsAsMeantOff(auth)) {
      AddAt(Verdict::kWarning, "UseWindowsAuth",
            Quoted(auth) +
                " reads as SQL Server authentication (User and Password): only yes or true "
                "choose Windows authentication; write yes for it, or no");
    }
  }

  void CheckRequired() {
    if (settings_.Exists("LocalBackupDir") && !IsSet("LocalBackupDir")) {
      AddAt(Verdict::kProblem, "LocalBackupDir",
            "is empty: the backup would fail to make its folder; write the backup folder, such "
            "as D:\\Backup");
    }
    const std::string failure =
        ": the dump would fail (\"Database backup failed.\"); write the database's name";
    if (!settings_.Exists("Database")) {
      Add(Verdict::kProblem, kMainSettingsPath, 0, "Database", "is not set" + failure);
    } else if (!IsSet("Database")) {
      AddAt(Verdict::kProblem, "Database", "is empty" + failure);
    }
  }

  // Without Windows authentication sqlcmd logs in with User and Password.
  void CheckLogin() {
    if (UsesWindowsAuthentication(settings_)) return;
    const std::string instead = ", or UseWindowsAuth=yes for Windows authentication";
    if (!IsSet("User")) {
      const std::string text =
          ", so sqlcmd would log in to SQL Server with no login name and the dump would fail; "
          "write the SQL Server login" +
          instead;
      if (settings_.Exists("User")) {
        AddAt(Verdict::kProblem, "User", "is empty" + text);
      } else {
        Add(Verdict::kProblem, kMainSettingsPath, 0, "User", "is not set" + text);
      }
      return;
    }
    if (!IsSet("Password")) {
      const std::string text = ", so sqlcmd logs in as " + Quoted(settings_.Item("User")) +
                               " with an empty password; write the login's password" + instead;
      if (settings_.Exists("Password")) {
        AddAt(Verdict::kWarning, "Password", "is empty" + text);
      } else {
        AddAt(Verdict::kWarning, "User", "has no Password line" + text);
      }
    }
  }

  void CheckNeeds(const SwitchedPart& on) {
    const std::string flag(on.switchKey);
    const std::string part(on.part);
    for (const NeededKey& need : on.needs) {
      const std::string key(need.key);
      const std::string what(need.what);
      if (!settings_.Exists(key)) {
        std::string text = "is on, but " + key + " is not set: " + part + " would fail; ";
        if (const auto typed = mistyped_.find(key); typed != mistyped_.end()) {
          // Told here, with the line that was meant: one finding of one cause.
          const Mistyped& line = typed->second;
          text += FileName(line.file) + " line " + std::to_string(line.line) + " has " +
                  (line.shown.empty() ? std::string("a key close to it (not shown)")
                                      : Quoted(line.shown)) +
                  ", which the backup does not read (letter case counts): write " + key;
          told_.push_back(line.finding);
        } else {
          text += "add " + key + "= with " + what;
        }
        AddAt(Verdict::kProblem, flag, std::move(text));
      } else if (!IsSet(key)) {
        AddAt(Verdict::kProblem, key,
              "is empty, but " + flag + " is on: " + part + " would fail; write " + what);
      }
    }
  }

  // Each part's own word on its values, where its switch is on.
  void CheckPartValues() {
    for (const SwitchedPart& on : keys_.Parts()) {
      if (!on.judge || !IsFlagOn(settings_, std::string(on.switchKey))) continue;
      for (Finding& finding : on.judge(settings_)) {
        if (origins_.count(finding.key) != 0) {
          AddAt(finding.verdict, finding.key, std::move(finding.text));
        } else {
          Add(finding.verdict, kMainSettingsPath, 0, std::move(finding.key),
              std::move(finding.text));
        }
      }
    }
  }

  // An alert goes by each channel whose keys are all set, whatever
  // telegrambackup and gmailbackup say.
  void CheckAlert() {
    if (!IsFlagOn(settings_, "alertonfailure")) return;
    const auto missing = [this](std::vector<std::string_view> keys) {
      std::erase_if(keys, [this](std::string_view key) { return IsSet(std::string(key)); });
      return keys;
    };
    const std::vector<std::string_view> chat = missing({"TgBotToken", "TgChatId"});
    const std::vector<std::string_view> mail = missing({"GmailUser", "GmailAppPass", "GmailTo"});
    if (!AlertChat(settings_) && !AlertMailAccount(settings_)) {
      AddAt(Verdict::kProblem, "alertonfailure",
            "is on, but no alert could go: the Telegram alert lacks " + Joined(chat, ", ") +
                ", the mail alert lacks " + Joined(mail, ", ") + "; set the keys of one of them");
      return;
    }
    // One channel is complete; a channel that is half set, and whose own
    // switch does not already call for its keys, was likely meant too.
    const auto half = [&](const std::vector<std::string_view>& lacks, std::size_t all,
                          const char* flag, const char* name, const char* other) {
      if (lacks.empty() || lacks.size() == all || IsFlagOn(settings_, flag)) return;
      AddAt(Verdict::kWarning, "alertonfailure",
            std::string("is on, but the ") + name + " alert lacks " + Joined(lacks, ", ") +
                ", so only the " + other + " alert would go; set " +
                (lacks.size() == 1 ? "it" : "them"));
    };
    half(chat, 2, "telegrambackup", "Telegram", "mail");
    half(mail, 3, "gmailbackup", "mail", "Telegram");
  }

  void AddOkWhenClean(const FileRead& file) {
    if (!file.read) return;
    const bool clean = std::none_of(findings_.begin(), findings_.end(), [&](const Finding& f) {
      return f.file == file.path && f.verdict != Verdict::kOk;
    });
    if (!clean) return;
    const std::size_t count = file.entries.size();
    std::string text = "read: " + std::to_string(count) + (count == 1 ? " setting" : " settings");
    if (file.path == kOptionalSettingsPath) text += ", read after settings.txt: its values win";
    findings_.insert(findings_.begin(), {Verdict::kOk, file.path, 0, "", std::move(text)});
  }

  // The unknown-key warnings that a missing key's problem has told of.
  void DropToldMistypings() {
    std::sort(told_.begin(), told_.end());
    told_.erase(std::unique(told_.begin(), told_.end()), told_.end());
    for (auto at = told_.rbegin(); at != told_.rend(); ++at) {
      findings_.erase(findings_.begin() + static_cast<std::ptrdiff_t>(*at));
    }
  }

  // An unknown key's line that names one known key as the likely meant
  // one: its warning's place among the findings, and how it is shown
  // (empty: not shown, as it may hold a secret).
  struct Mistyped {
    std::size_t finding = 0;
    std::string file;
    int line = 0;
    std::string shown;
  };

  Platform& platform_;
  const SettingsKeys& keys_;
  Findings findings_;
  SettingsStore settings_;
  std::map<std::string, Origin> origins_;
  std::map<std::string, Mistyped> mistyped_;  // by the key meant
  std::vector<std::size_t> told_;
};

}  // namespace

Findings CheckSettingsFiles(Platform& platform, const SettingsKeys& keys) {
  try {
    return SettingsFilesCheck(platform, keys).Run();
  } catch (const std::exception& failure) {
    return {{Verdict::kProblem, "", 0, "",
             std::string("the settings files could not be checked: ") + failure.what()}};
  }
}

}  // namespace backup
