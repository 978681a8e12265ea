#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/sandbox.h"
#include "tests/support/test_servers.h"

namespace backup::testing {

// The local services on the loopback ports the program was built to reach,
// keeping what they receive in the sandbox.

// The Bot API stand-in, in <root>/telegram, given the options of
// tests/servers/telegram_server.py in `arguments`.
std::unique_ptr<TestServer> StartTelegramServer(const Sandbox& box,
                                                const std::vector<std::string>& arguments = {});

// The SMTPS server taking mail from `user` with `password`, in <root>/mail,
// behaving as `mode` of tests/servers/smtp_server.py. Its certificate, made
// out for `certificateHost`, is put where the program looks for the ones it
// trusts.
std::unique_ptr<SmtpTestServer> StartMailServer(const Sandbox& box, const std::string& user,
                                                const std::string& password,
                                                const std::string& mode = "normal",
                                                const std::string& certificateHost = "localhost");

}  // namespace backup::testing
