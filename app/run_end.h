#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/outgoing_text.h"
#include "app/run_reports.h"
#include "distribution/copy_outcome.h"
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

// How one copy of the night's archive went, under the name the alert gives
// that copy ("Network copy").
struct CopyReport {
  std::string copy;
  CopyOutcome outcome;
};
using CopyReports = std::vector<CopyReport>;

// Whether any of `copies` failed.
bool AnyCopyFailed(const CopyReports& copies);

// What an alert says about a run whose archive was made, when a copy of it
// failed or warned.
struct CopiedRun {
  std::string database;
  std::string computer;
  std::string time;
  CopyReports copies;
};

// "Backup copies failed: <database> on <computer>" when a copy failed,
// else "Backup warning: <database> on <computer>".
std::string CopiesAlertSubject(const CopiedRun& run);
// The alert's text, lines ended by "\n": a line "<copy>: <reason>" for each
// failed copy, then one "<copy>: <warning>" for each warning.
std::string CopiesAlertText(const CopiedRun& run);

// Tells how the run ended, as the settings ask: after a failure (a message,
// before it is shown) the alert of "alertonfailure" and the heartbeat's
// "/fail"; after a silent run the alert of "alertonfailure" when a copy
// failed or warned, and the heartbeat, its "/fail" when a copy failed. The
// texts of `end` and `copies` have passed `outgoing` already, and so have
// the database's and the computer's names and the time the alerts name; the
// alerts' own sentences are the program's and are not masked. Nothing is
// sent for keys that are not set; no report throws (RunReports), and a host
// that cannot tell its name or time still alerts.
void ReportRunEnd(Platform& platform, const SettingsStore& settings, RunReports& reports,
                  const OutgoingText& outgoing, const RunEndTexts& end,
                  const CopyReports& copies = {});

}  // namespace backup
