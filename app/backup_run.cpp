#include "app/backup_run.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/backup_names.h"
#include "app/outgoing_text.h"
#include "app/run_end.h"
#include "distribution/destinations.h"
#include "settings/secret_settings.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"

namespace backup {
namespace {

constexpr int kSilentRun = 0;
constexpr int kFailureShown = 1;

std::string ErrorMessage(const std::exception& failure) {
  return std::string("Error: ") + failure.what();
}

// What a failed creation of the local folder adds to its message: which
// setting named the folder, and that only its last part is made.
std::string FolderReason(const std::string& folder) {
  return "LocalBackupDir is " + folder +
         ": only its last folder is made; the drive and the folders above it must exist";
}

// Why the main settings file did not do: it is not there, or it sets no
// LocalBackupDir. Nothing when even that cannot be told.
std::string SettingsReason(Platform& platform) {
  const std::string file = kMainSettingsPath;
  try {
    if (!platform.FileExists(file)) {
      return file + " was not found (a hidden or system file does not count)";
    }
  } catch (const std::exception&) {
    return "";
  }
  return file +
         " has no line LocalBackupDir=... (keys are case-sensitive; lines must end with CR LF)";
}

// How the run ended, before its texts pass OutgoingText: no message after a
// silent run, and how each copy that tells its outcome went.
struct StagesEnd {
  RunEndTexts end;
  CopyReports copies;
};

StagesEnd Ended(std::string message, std::string reason, std::string toolOutput) {
  return {{std::move(message), std::move(reason), std::move(toolOutput)}, {}};
}

StagesEnd RunStages(Platform& platform, BackupStages& stages, SettingsStore& settings) {
  if (!LoadSettings(platform, kMainSettingsPath, settings)) {
    return Ended("settings.txt missing or incomplete.", SettingsReason(platform), "");
  }
  MergeSettings(platform, kOptionalSettingsPath, settings);
  // A file saved with LF line ends reads as one line: its first value holds
  // the rest of the file, secrets too. Used as a folder's name, it would make
  // a folder that shows them to any local user where the system allows such a
  // name; so no value holding a line feed is used at all.
  if (const std::optional<std::string> key = KnownKeyWithLineFeed(settings, KnownSettingsKeys())) {
    return Ended("Error: " + LineFeedCause(*key), "", "");
  }

  const BackupNames names = DeriveBackupNames(settings, platform.DayTag());

  const std::string& folder = settings.Item("LocalBackupDir");
  if (!platform.DirectoryExists(folder)) {
    try {
      platform.CreateDirectory(folder);
    } catch (const std::exception& failure) {
      return Ended(ErrorMessage(failure), FolderReason(folder), "");
    }
  }

  StageResult dump = stages.BackupDatabase(settings, names.bakPath);
  if (!dump.succeeded) {
    return Ended("Database backup failed.", std::move(dump.reason), std::move(dump.toolOutput));
  }
  platform.Sleep(2000);
  StageResult archive = stages.MakeZipFile(settings, names.bakPath, names.zipPath);
  if (!archive.succeeded) {
    return Ended("ZIP compression failed.", std::move(archive.reason),
                 std::move(archive.toolOutput));
  }

  StagesEnd end;
  const NightSet set{names.zipPath, names.archiveLabel};
  for (const Destination& destination : Destinations()) {
    if (!destination.IsOn(settings)) continue;
    if (std::optional<CopyOutcome> outcome = stages.Send(destination, settings, set)) {
      end.copies.push_back({std::string(destination.copyName), std::move(*outcome)});
    }
  }
  return end;
}

// The copies' texts as they leave the program.
CopyReports Outgoing(const OutgoingText& outgoing, CopyReports copies) {
  for (CopyReport& report : copies) {
    CopyOutcome& outcome = report.outcome;
    if (outcome.failure) outcome.failure = outgoing.Reason(*outcome.failure);
    if (!outcome.warning.empty()) outcome.warning = outgoing.Reason(outcome.warning);
  }
  return copies;
}

}  // namespace

int RunBackup(Platform& platform, BackupStages& stages, RunReports& reports) {
  // The settings outlive the stages, so that the reports see what was read
  // even when reading broke off.
  SettingsStore settings;
  StagesEnd stagesEnd;
  // The general handler: whatever no stage handled ends the run with its text.
  try {
    stagesEnd = RunStages(platform, stages, settings);
  } catch (const std::exception& failure) {
    stagesEnd = Ended(ErrorMessage(failure), "", "");
  }
  const RunEndTexts& end = stagesEnd.end;
  // Whatever leaves the program from here on has passed this.
  const OutgoingText outgoing(settings);
  const RunEndTexts texts{end.message.empty() ? "" : outgoing.Message(end.message),
                          outgoing.Reason(end.reason), outgoing.ToolOutput(end.toolOutput)};
  // Before the message: a message box can wait for ever.
  ReportRunEnd(platform, settings, reports, outgoing, texts,
               Outgoing(outgoing, std::move(stagesEnd.copies)));
  if (texts.message.empty()) return kSilentRun;
  const std::string details = texts.Details();
  try {
    platform.ShowCritical(texts.message, details);
  } catch (const std::exception& failure) {
    platform.ShowCritical(outgoing.Message(ErrorMessage(failure)), details);
  }
  return kFailureShown;
}

}  // namespace backup
