#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace backup {

// The InputFile of an open file of the system: `Handle` a UniqueResource,
// `ReadSome` the system's read, which gives the count read (0 at the end)
// or throws a Failure naming the path, `SeekSome` the system's placement
// from the file's start, which throws such a Failure too.
template <typename Handle,
          std::size_t (*ReadSome)(typename Handle::Value, char*, std::size_t, const std::string&),
          void (*SeekSome)(typename Handle::Value, std::uint64_t, const std::string&)>
class HandleInputFile final : public InputFile {
 public:
  HandleInputFile(Handle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    return ReadSome(file_.Get(), buffer, size, path_);
  }
  void SeekTo(std::uint64_t offset) override { SeekSome(file_.Get(), offset, path_); }

 private:
  Handle file_;
  std::string path_;
};

}  // namespace backup
