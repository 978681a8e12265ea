#include "distribution/http_request.h"

#include "distribution/curl_handles.h"
#include "platform/text/web_address.h"

#include <algorithm>
#include <exception>

namespace backup {
namespace {

static_assert(kHttpAnswerBytes == kAnswerStartBytes, "an answer keeps what KeepAnswerStart keeps");

// One request; the body goes into `body` when it is given.
long Perform(const std::string& url, const FormFields& form, const HttpLimits& limits,
             std::string* body) {
  const CurlEasy easy(curl_easy_init());
  if (!easy) throw Failure("curl_easy_init: libcurl could not make a handle");
  CurlMime mime;
  if (!form.empty()) {
    mime.reset(curl_mime_init(easy.get()));
    if (!mime) throw Failure("curl_mime_init: Out of memory");
    for (const auto& [name, value] : form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      if (part == nullptr) throw Failure("curl_mime_addpart: Out of memory");
      CheckCurl(curl_mime_name(part, name.c_str()), "curl_mime_name");
      CheckCurl(curl_mime_data(part, value.data(), value.size()), "curl_mime_data");
    }
    SetOption(easy.get(), CURLOPT_MIMEPOST, mime.get());
  }
  // Only web addresses: libcurl would also read files or speak other
  // protocols for an address that asks for them.
  SetOption(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(easy.get(), CURLOPT_URL, url.c_str());
  // No CURLOPT_PROXY: libcurl takes the proxy from the standard variables
  // (http_proxy, https_proxy, all_proxy, no_proxy), as the curl of the
  // Telegram upload does, so both reach a server behind a proxy alike.
  SetOption(easy.get(), CURLOPT_NOSIGNAL, 1L);
  SetOption(easy.get(), CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  SetOption(easy.get(), CURLOPT_TIMEOUT, limits.totalSeconds);
  SetOption(easy.get(), CURLOPT_WRITEFUNCTION, KeepAnswerStart);
  SetOption(easy.get(), CURLOPT_WRITEDATA, static_cast<void*>(body));
  CheckCurl(curl_easy_perform(easy.get()), "curl_easy_perform");
  long status = 0;
  CheckCurl(curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status), "curl_easy_getinfo");
  return status;
}

}  // namespace

long HttpRequest(const std::string& url, const FormFields& form, const HttpLimits& limits) {
  return Perform(url, form, limits, nullptr);
}

HttpAnswer HttpExchange(const std::string& url, const FormFields& form, const HttpLimits& limits) {
  HttpAnswer answer;
  answer.status = Perform(url, form, limits, &answer.body);
  return answer;
}

std::string Unanswered(std::string_view service, std::string_view address, std::string_view reason,
                       long withinSeconds) {
  // Appended: GCC 12 at -O2 takes "..." + std::string for an overlapping copy.
  std::string text = std::string(service) + " at " + std::string(address) + " did not answer";
  if (withinSeconds > 0) text.append(" within ").append(std::to_string(withinSeconds)).append(" s");
  if (!reason.empty()) text.append(": ").append(reason);
  return text + "; check that a firewall lets this computer reach port " + WebPort(address) +
         " there, the proxy (" + WebScheme(address) +
         "_proxy) if the network needs one, and the address itself";
}

}  // namespace backup
