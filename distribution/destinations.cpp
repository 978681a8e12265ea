#include "distribution/destinations.h"

#include <iterator>
#include <vector>

#include "distribution/mail/email_delivery.h"
#include "distribution/mail/mail_check.h"
#include "distribution/mail/mail_settings.h"
#include "distribution/share/network_copy.h"
#include "distribution/share/share_check.h"
#include "distribution/share/share_settings.h"
#include "distribution/storage/azure/azure_check.h"
#include "distribution/storage/azure/azure_settings.h"
#include "distribution/storage/azure/azure_upload.h"
#include "distribution/storage/s3/s3_check.h"
#include "distribution/storage/s3/s3_settings.h"
#include "distribution/storage/s3/s3_upload.h"
#include "distribution/telegram/telegram_check.h"
#include "distribution/telegram/telegram_delivery.h"
#include "distribution/telegram/telegram_settings.h"

namespace backup {
namespace {

// The row of each destination: its folder's keys, send and check, given
// the build's services. The uploads and their checks read the computer's
// clock.
constexpr Destination kDestinations[] = {
    {.settings = kNetworkCopyPart,
     .copyName = "Network copy",
     .send = [](Platform& platform, const ServiceAddresses&, const SettingsStore& settings,
                const NightSet& set) -> std::optional<CopyOutcome> {
       return CopyToNetwork(platform, settings, set.zipPath, set.archiveLabel);
     },
     .check = [](Platform& platform, const CheckEndpoints&, const SettingsStore& settings,
                 bool) { return CheckNetworkShare(platform, settings); },
     .checkPlace = CheckPlace::kAfterTheFolders},
    {.settings = kMailPart,
     .copyName = "Mail",
     .send = [](Platform& platform, const ServiceAddresses& addresses,
                const SettingsStore& settings, const NightSet& set) -> std::optional<CopyOutcome> {
       return SendGmail(platform, settings, set.zipPath, set.archiveLabel, addresses.smtp);
     },
     .check = [](Platform&, const CheckEndpoints& endpoints, const SettingsStore& settings,
                 bool sendTest) { return CheckMail(settings, endpoints.smtp, sendTest); },
     .reached = [](const CheckEndpoints& endpoints,
                   const SettingsStore&) { return "the mail server at " + endpoints.smtp.url; },
     .checked = MailIsUsed,
     .unused = UnusedNote{"mail", "mail", "--send-test-mail"}},
    {.settings = kTelegramPart,
     .copyName = "Telegram upload",
     .send = [](Platform& platform, const ServiceAddresses& addresses,
                const SettingsStore& settings, const NightSet& set) -> std::optional<CopyOutcome> {
       SendTelegram(platform, settings, set.zipPath, addresses.telegramApi,
                    addresses.telegramPacing);
       return std::nullopt;
     },
     .check =
         [](Platform&, const CheckEndpoints& endpoints, const SettingsStore& settings,
            bool sendTest) {
           return CheckTelegram(settings, endpoints.telegramApi, endpoints.webLimits, sendTest);
         },
     .reached = [](const CheckEndpoints& endpoints,
                   const SettingsStore&) { return "the Bot API at " + endpoints.telegramApi; },
     .checked = TelegramIsUsed,
     .unused = UnusedNote{"Telegram", "Telegram message", "--send-test-message"}},
    {.settings = kS3Part,
     .copyName = "S3 upload",
     .send = [](Platform& platform, const ServiceAddresses& addresses,
                const SettingsStore& settings, const NightSet& set) -> std::optional<CopyOutcome> {
       return UploadToS3(platform, settings, set.zipPath, addresses.transferLimits,
                         addresses.uploadSizes, SystemNow);
     },
     .check = [](Platform& platform, const CheckEndpoints& endpoints, const SettingsStore& settings,
                 bool) { return CheckS3(platform, settings, endpoints.storageLimits, SystemNow); },
     .reached = [](const CheckEndpoints&,
                   const SettingsStore& settings) { return S3CheckTarget(settings); }},
    {.settings = kAzurePart,
     .copyName = "Azure upload",
     .send = [](Platform& platform, const ServiceAddresses& addresses,
                const SettingsStore& settings, const NightSet& set) -> std::optional<CopyOutcome> {
       return UploadToAzure(platform, settings, set.zipPath, addresses.transferLimits,
                            addresses.uploadSizes, SystemNow);
     },
     .check =
         [](Platform& platform, const CheckEndpoints& endpoints, const SettingsStore& settings,
            bool) { return CheckAzure(platform, settings, endpoints.storageLimits, SystemNow); },
     .reached = [](const CheckEndpoints&,
                   const SettingsStore& settings) { return AzureCheckTarget(settings); }},
};

std::vector<SwitchedPart> PartsOf(std::span<const Destination> destinations) {
  std::vector<SwitchedPart> parts;
  for (const Destination& destination : destinations) parts.push_back(destination.settings);
  return parts;
}

}  // namespace

std::span<const Destination> Destinations() { return kDestinations; }

const SettingsKeys& KnownSettingsKeys() {
  static const SettingsKeys keys(PartsOf(Destinations()));
  return keys;
}

}  // namespace backup
