#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backup {

// Time limits of one short request, so that a dead or stalled service costs
// seconds, not the run.
struct HttpLimits {
  long connectSeconds = 5;
  long totalSeconds = 10;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One request of an http:// or https:// address with libcurl, the answer's
// body discarded: a GET, or with `form` a multipart/form-data POST of those
// fields. Redirects are not followed. Returns the HTTP status; a transfer
// that fails, or an address of another scheme, is a Failure whose text never
// holds the address.
long HttpRequest(const std::string& url, const FormFields& form, const HttpLimits& limits);

// What a server answered: the HTTP status and the start of the body.
struct HttpAnswer {
  long status = 0;
  std::string body;  // at most kHttpAnswerBytes; what lies beyond is dropped
};

// The most of an answer's body that HttpExchange keeps: a Bot API answer to
// one of the program's requests is far smaller.
inline constexpr std::size_t kHttpAnswerBytes = 64 * 1024;

// HttpRequest, keeping the answer's body.
HttpAnswer HttpExchange(const std::string& url, const FormFields& form, const HttpLimits& limits);

// What backup-check says of `service` at `address` (no secret in it) when
// no answer came: the address, libcurl's `reason`, and what lies on the way
// there: a firewall in front of the port the address reaches, and the proxy
// that libcurl takes from the variable of the address's scheme. With
// `withinSeconds`, the check's time limit ended the wait: the text names
// it, and `reason` may be empty (the time ran out between requests).
std::string Unanswered(std::string_view service, std::string_view address, std::string_view reason,
                       long withinSeconds = 0);

}  // namespace backup
