#pragma once

// Owners for libcurl's handles, and the one way a libcurl result becomes a
// Failure. For the distribution stages' own sources only: it brings in
// libcurl's header.

#include <curl/curl.h>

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

// Appends a copy of `line` to the list; a list that cannot grow is a failure.
inline void AppendToList(CurlList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) throw Failure("curl_slist_append: Out of memory");
  // The head stays the same once the list has one entry.
  list.release();
  list.reset(head);
}

}  // namespace backup
