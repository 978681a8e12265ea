#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "distribution/copy_outcome.h"
#include "distribution/http_request.h"
#include "distribution/mail/smtp_endpoint.h"
#include "distribution/storage/object_transfer.h"
#include "distribution/telegram/telegram_delivery.h"
#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace backup {

// Where the distribution stages deliver; fixed when the program is built.
struct ServiceAddresses {
  std::string telegramApi;  // "https://api.telegram.org"
  SmtpEndpoint smtp;
  TelegramPacing telegramPacing;
  // The S3 and Azure uploads' limits and how they cut a file.
  TransferLimits transferLimits;
  UploadSizes uploadSizes;
};

// Where backup-check finds the services, and how long a check may wait for
// them: as long as the alerts may.
struct CheckEndpoints {
  SmtpEndpoint smtp;
  std::string telegramApi;
  HttpLimits webLimits;
  // The limits of the requests to the storage services.
  TransferLimits storageLimits;
};

// What the night sends: its archive (a split set's other volumes lie
// beside it) and the archive's name without ".zip" ("Sales_Mon").
struct NightSet {
  std::string zipPath;
  std::string archiveLabel;
};

// Where backup-check tells of a destination: among the services, after SQL
// Server, or after the backup folder, whose last archive it compares with.
enum class CheckPlace { kWithTheServices, kAfterTheFolders };

// How backup-check names a destination that no setting uses, when it says
// so at all: "<service> not checked: <switch> is off and alertonfailure
// sends no <alert>". A destination without one adds no line then.
struct UnusedNote {
  std::string_view service;     // "mail"
  std::string_view alert;       // "mail", "Telegram message"
  std::string_view testOption;  // the option that asks for a test ("--send-test-mail")
};

// One place the night's set can be sent to: its switch and keys, what the
// run does when the switch is on, and what backup-check looks at.
struct Destination {
  // The switch, the keys it reads and those it cannot go without.
  SwitchedPart settings;
  // How the reports name its copy ("Network copy").
  std::string_view copyName;
  // Sends the set; ignores every failure inside and never throws. The
  // outcome tells whether the copy arrived; none when its end is not known
  // (the upload is started and not awaited).
  std::optional<CopyOutcome> (*send)(Platform& platform, const ServiceAddresses& addresses,
                                     const SettingsStore& settings, const NightSet& set);
  // Checks the settings against the service or the folder; `sendTest`: the
  // administrator asked for a test message as well. Never throws.
  Findings (*check)(Platform& platform, const CheckEndpoints& endpoints,
                    const SettingsStore& settings, bool sendTest);
  // What the check reaches, as backup-check names it on a line of its own
  // before the check starts, so that a slow answer shows what is awaited:
  // the service and its address without a secret ("S3 at
  // https://sales.s3.eu-central-1.amazonaws.com"). Empty when the settings
  // name no address the check would reach (the check then says why); none:
  // the check reaches nothing beyond this computer.
  std::string (*reached)(const CheckEndpoints& endpoints, const SettingsStore& settings) = nullptr;
  // Whether backup-check looks at it: with its switch on when none is given
  // (an alert may use a destination's account with its switch off).
  bool (*checked)(const SettingsStore& settings) = nullptr;
  std::optional<UnusedNote> unused = std::nullopt;
  CheckPlace checkPlace = CheckPlace::kWithTheServices;

  // Whether the run sends to it.
  bool IsOn(const SettingsStore& values) const {
    return IsFlagOn(values, std::string(settings.switchKey));
  }
  // Whether backup-check looks at it.
  bool IsChecked(const SettingsStore& values) const {
    return checked ? checked(values) : IsFlagOn(values, std::string(settings.switchKey));
  }
};

}  // namespace backup
