#include "distribution/curl_global.h"

#include <curl/curl.h>

namespace backup {

CurlGlobal::CurlGlobal() : initialized_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}

CurlGlobal::~CurlGlobal() {
  if (initialized_) curl_global_cleanup();
}

}  // namespace backup
