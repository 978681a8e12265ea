#include "app/run_end.h"

#include <exception>
#include <optional>

#include "app/heartbeat_address.h"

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

void SendAlert(Platform& platform, const SettingsStore& settings, RunReports& reports,
               const OutgoingText& outgoing, const RunEndTexts& end) {
  const FailedRun run{outgoing.Line(settings.Item("Database")),
                      outgoing.Line(OrUnknown([&] { return platform.ComputerName(); })),
                      outgoing.Line(OrUnknown([&] { return platform.LocalTime(); })), end};
  const std::string text = AlertText(run);
  if (const std::optional<TelegramChat> chat = AlertChat(settings)) {
    reports.SendTelegramAlert(*chat, outgoing.TelegramText(text));
  }
  if (const std::optional<MailAccount> account = AlertMailAccount(settings)) {
    reports.SendMailAlert(*account, outgoing.Line(AlertSubject(run)), outgoing.MailText(text));
  }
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

void ReportRunEnd(Platform& platform, const SettingsStore& settings, RunReports& reports,
                  const OutgoingText& outgoing, const RunEndTexts& end) {
  const bool failed = !end.message.empty();
  if (failed && IsFlagOn(settings, "alertonfailure")) {
    SendAlert(platform, settings, reports, outgoing, end);
  }
  const std::string& heartbeat = settings.Item("HeartbeatUrl");
  if (IsWebAddress(heartbeat)) {
    reports.RequestHeartbeat(failed ? HeartbeatFailAddress(heartbeat) : heartbeat);
  }
}

}  // namespace backup
