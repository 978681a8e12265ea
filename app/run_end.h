#pragma once

#include <string>
#include <string_view>

#include "app/outgoing_text.h"
#include "app/run_reports.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// How a run ended, in the texts that leave the program.
struct RunEndTexts {
  std::string message;     // the message the run shows; empty after a silent run
  std::string reason;      // what is known of why it failed, as lines; may be empty
  std::string toolOutput;  // what the failed tool printed last; empty when nothing

  // What follows the message where a reader looks later: the reason's
  // lines, then the tool's.
  std::string Details() const;
};

// What an alert says about a failed run.
struct FailedRun {
  std::string database;
  std::string computer;
  std::string time;
  RunEndTexts end;
};

// "Backup failed: <database> on <computer>"
std::string AlertSubject(const FailedRun& run);
// The alert's text, lines ended by "\n".
std::string AlertText(const FailedRun& run);

// Tells how the run ended, as the settings ask: after a failure (a message,
// before it is shown) the alert of "alertonfailure" and the heartbeat's
// "/fail"; after a silent run the heartbeat. The texts of `end` have passed
// `outgoing` already; the alerts' texts pass it too. Nothing is sent for
// keys that are not set; no report throws (RunReports), and a host that
// cannot tell its name or time still alerts.
void ReportRunEnd(Platform& platform, const SettingsStore& settings, RunReports& reports,
                  const OutgoingText& outgoing, const RunEndTexts& end);

}  // namespace backup
