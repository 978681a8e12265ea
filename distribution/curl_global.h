#pragma once

namespace backup {

// libcurl's process-wide set-up, for the life of the object: made once at the
// start of the process, before any other thread runs and before any transfer,
// and ended when the process is done with libcurl. A failed set-up is not
// reported here: every transfer then fails on its own.
class CurlGlobal {
 public:
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;

 private:
  bool initialized_;
};

}  // namespace backup
