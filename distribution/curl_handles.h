#pragma once

// Owners for libcurl's handles, and the one way a libcurl result becomes a
// Failure. For the distribution stages' own sources only: it brings in
// libcurl's header.

#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include "platform/failure.h"

namespace backup {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeFree>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Throws Failure "<call>: <libcurl's text>" unless `code` is CURLE_OK.
inline void CheckCurl(CURLcode code, const std::string& call) {
  if (code != CURLE_OK) throw Failure(call + ": " + curl_easy_strerror(code));
}

// Sets an option of the handle; an option libcurl refuses is a failure.
template <typename Value>
void SetOption(CURL* easy, CURLoption option, Value value) {
  CheckCurl(curl_easy_setopt(easy, option, value), "curl_easy_setopt");
}

// Appends a copy of `line` to the list; a list that cannot grow is a failure.
inline void AppendToList(CurlList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) throw Failure("curl_slist_append: Out of memory");
  // The head stays the same once the list has one entry.
  list.release();
  list.reset(head);
}

// The most of an answer's body that KeepAnswerStart keeps: an answer to
// one of the program's requests, or a service's error document, is far
// smaller.
inline constexpr std::size_t kAnswerStartBytes = 64 * 1024;

// A CURLOPT_WRITEFUNCTION that keeps the body's start in the std::string
// given as CURLOPT_WRITEDATA, if any; the rest is dropped. libcurl calls it
// from C: nothing may be thrown through it, so a body that cannot be kept
// ends the transfer.
inline std::size_t KeepAnswerStart(char* data, std::size_t size, std::size_t count,
                                   void* kept) noexcept {
  if (kept != nullptr) {
    std::string& body = *static_cast<std::string*>(kept);
    try {
      body.append(data, std::min(size * count, kAnswerStartBytes - body.size()));
    } catch (const std::exception&) {
      return 0;
    }
  }
  return size * count;
}

}  // namespace backup
