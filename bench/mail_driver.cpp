// Mails an archive the way the mail stage does, reading the account from a
// settings file, and nothing else.
//
//   bench_mail <settings file> <archive.zip> <smtps URL> <CA file>
//
// The settings file (an absolute POSIX path) gives GmailUser, GmailTo and
// GmailAppPass, so no secret is on the command line. The stage hides every
// failure; whether the mail arrived is for the caller to check at the server.
#include <cstdio>
#include <string>

#include "distribution/curl_global.h"
#include "distribution/mail/email_delivery.h"
#include "platform/system_platform.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_mail <settings file> <archive.zip> <smtps URL> <CA file>\n");
    return 2;
  }
  const backup::CurlGlobal curl;
  backup::SystemPlatform platform("/");
  backup::SettingsStore settings;
  backup::LoadSettings(platform, argv[1], settings);
  const std::string zipPath = argv[2];
  const std::size_t nameStart = zipPath.rfind('/') + 1;
  const std::string label = zipPath.substr(nameStart, zipPath.size() - nameStart - 4);
  backup::SendGmail(platform, settings, zipPath, label, {argv[3], argv[4], backup::SmtpLimits{}});
  return 0;
}
