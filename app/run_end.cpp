#include "app/run_end.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "app/heartbeat_address.h"
#include "platform/text/web_address.h"

namespace backup {
namespace {

// The host's answer, or "unknown" when it has none: the alert still goes.
template <typename Ask>
std::string OrUnknown(Ask&& ask) {
  try {
    return ask();
  } catch (const std::exception&) {
    return "unknown";
  }
}

// Which run an alert is about, in texts that have passed `outgoing`.
struct RunPlace {
  std::string database;
  std::string computer;
  std::string time;
};

RunPlace PlaceOf(Platform& platform, const SettingsStore& settings, const OutgoingText& outgoing) {
  return {outgoing.Line(settings.Item("Database")),
          outgoing.Line(OrUnknown([&] { return platform.ComputerName(); })),
          outgoing.Line(OrUnknown([&] { return platform.LocalTime(); }))};
}

// The alert by every channel whose keys are set.
// Its texts are the program's sentences around the run's texts, which have
// passed OutgoingText already.
void SendAlert(const SettingsStore& settings, RunReports& reports, const std::string& subject,
               const std::string& text) {
  if (const std::optional<TelegramChat> chat = AlertChat(settings)) {
    reports.SendTelegramAlert(*chat, OutgoingText::AlertTelegramText(text));
  }
  if (const std::optional<MailAccount> account = AlertMailAccount(settings)) {
    reports.SendMailAlert(*account, OutgoingText::AlertLine(subject),
                          OutgoingText::AlertMailText(text));
  }
}

bool AnyWarning(const CopyReports& copies) {
  return std::any_of(copies.begin(), copies.end(),
                     [](const CopyReport& report) { return !report.outcome.warning.empty(); });
}

}  // namespace

std::string RunEndTexts::Details() const {
  if (reason.empty() || toolOutput.empty()) return reason + toolOutput;
  return reason + "\n" + toolOutput;
}

std::string AlertSubject(const FailedRun& run) {
  return "Backup failed: " + run.database + " on " + run.computer;
}

std::string AlertText(const FailedRun& run) {
  std::string text = "The backup of " + run.database + " on " + run.computer + " failed at " +
                     run.time + ":\n" + run.end.message + "\n";
  if (!run.end.reason.empty()) text += run.end.reason + "\n";
  if (!run.end.toolOutput.empty()) {
    text += "\nThe tool's last output:\n" + run.end.toolOutput + "\n";
  }
  return text;
}

bool AnyCopyFailed(const CopyReports& copies) {
  return std::any_of(copies.begin(), copies.end(),
                     [](const CopyReport& report) { return report.outcome.failure.has_value(); });
}

std::string CopiesAlertSubject(const CopiedRun& run) {
  const char* what = AnyCopyFailed(run.copies) ? "Backup copies failed: " : "Backup warning: ";
  return what + run.database + " on " + run.computer;
}

std::string CopiesAlertText(const CopiedRun& run) {
  const bool failed = AnyCopyFailed(run.copies);
  std::string text = "The backup of " + run.database + " on " + run.computer + " at " + run.time +
                     (failed ? ": the archive was made, but these copies failed:\n"
                             : ": the archive was made and copied, but:\n");
  for (const CopyReport& report : run.copies) {
    if (report.outcome.failure) text += report.copy + ": " + *report.outcome.failure + "\n";
  }
  if (failed && AnyWarning(run.copies))
    text += "\nTo see to as well, before a later night fails:\n";
  for (const CopyReport& report : run.copies) {
    if (!report.outcome.warning.empty()) {
      text += report.copy + ": " + report.outcome.warning + "\n";
    }
  }
  return text;
}

void ReportRunEnd(Platform& platform, const SettingsStore& settings, RunReports& reports,
                  const OutgoingText& outgoing, const RunEndTexts& end, const CopyReports& copies) {
  const bool failed = !end.message.empty();
  const bool copyFailed = !failed && AnyCopyFailed(copies);
  if (IsFlagOn(settings, "alertonfailure")) {
    if (failed) {
      const RunPlace place = PlaceOf(platform, settings, outgoing);
      const FailedRun run{place.database, place.computer, place.time, end};
      SendAlert(settings, reports, AlertSubject(run), AlertText(run));
    } else if (copyFailed || AnyWarning(copies)) {
      const RunPlace place = PlaceOf(platform, settings, outgoing);
      const CopiedRun run{place.database, place.computer, place.time, copies};
      SendAlert(settings, reports, CopiesAlertSubject(run), CopiesAlertText(run));
    }
  }
  const std::string& heartbeat = settings.Item("HeartbeatUrl");
  if (IsWebAddress(heartbeat)) {
    reports.RequestHeartbeat(failed || copyFailed ? HeartbeatFailAddress(heartbeat) : heartbeat);
  }
}

}  // namespace backup
