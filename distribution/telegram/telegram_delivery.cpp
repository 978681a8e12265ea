#include "distribution/telegram/telegram_delivery.h"

#include <vector>

#include "distribution/telegram/curl_quoting.h"
#include "platform/failure.h"
#include "production/volume_set.h"

namespace backup {
namespace {

// One sendDocument request for each file, all made by one curl process. The
// request address holds the bot token, a secret, so it goes to curl in a
// config read from standard input, never on the command line: the first
// request's form is on the command line, the address and any further
// requests follow it in the config. The pacing goes there too: the rate is
// one for the whole upload, the retries are each request's own. "-q" comes
// first, where curl honours it: the account's own .curlrc (_curlrc on
// Windows) is not read, so no line there can add a trace or a write-out of
// the request, token included, or send it elsewhere.
Command UploadCommand(Platform& platform, const SettingsStore& settings,
                      const std::vector<std::string>& files, const std::string& apiBase,
                      const TelegramPacing& pacing) {
  const std::string chat = "chat_id=" + settings.Item("TgChatId");
  const std::string url =
      "url = " +
      CurlConfigQuoted(apiBase + "/bot" + settings.Item("TgBotToken") + "/sendDocument") + "\n";

  Command command;
  command.program = "curl";
  const std::string document = CurlFormFile("document", platform.NativePath(files.front()));
  command.arguments = {"-q", "-s", "--form-string", chat, "-F", document, "-K", "-"};
  const std::string retries = "retry = " + std::to_string(pacing.retries) +
                              "\nretry-delay = " + std::to_string(pacing.retryDelaySeconds) + "\n";
  std::string config = url + "rate = " + CurlConfigQuoted(pacing.rate) + "\n" + retries;
  for (std::size_t i = 1; i < files.size(); ++i) {
    config += "next\nsilent\n" + retries + "form-string = " + CurlConfigQuoted(chat) + "\n";
    config +=
        "form = " + CurlConfigQuoted(CurlFormFile("document", platform.NativePath(files[i]))) +
        "\n" + url;
  }
  command.standardInput = config;
  return command;
}

}  // namespace

TelegramPacing TelegramPacing::WaitingAtMost(int seconds) const {
  TelegramPacing capped = *this;
  if (seconds > 0 && seconds < retryDelaySeconds) capped.retryDelaySeconds = seconds;
  return capped;
}

void SendTelegram(Platform& platform, const SettingsStore& settings, const std::string& zipPath,
                  const std::string& apiBase, const TelegramPacing& pacing) {
  // Each step is skipped when it fails and the next still runs, so the two
  // beeps always sound.
  AttemptIgnoringFailure([&] {
    platform.RunCommand(
        UploadCommand(platform, settings, ArchiveSetFiles(platform, zipPath), apiBase, pacing),
        false);
  });
  AttemptIgnoringFailure([&] { platform.Beep(); });
  AttemptIgnoringFailure([&] { platform.Sleep(1000); });
  AttemptIgnoringFailure([&] { platform.Beep(); });
}

}  // namespace backup
