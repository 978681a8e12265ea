#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace backup {

// Writes an archive's bytes into new temporary files beside the archive:
// one file, or, for a split archive, volumes of exactly `volumeBytes` each
// but the last. A volume is made only when a byte is written to it.
class ZipVolumeWriter {
 public:
  ZipVolumeWriter(Platform& platform, std::string archivePath, bool split,
                  std::uint64_t volumeBytes);

  void Write(const unsigned char* data, std::size_t size);
  void Write(const std::vector<unsigned char>& bytes) { Write(bytes.data(), bytes.size()); }
  // Where the next byte goes: its volume (from 0) and its offset there.
  std::uint32_t Disk() const;
  std::uint64_t Offset() const;
  // Makes the next `size` bytes begin a volume of their own unless they fit
  // in what is left of this one: records that readers look for in the last
  // volume are never cut. The volume ended this way is shorter.
  void KeepTogether(std::size_t size);
  std::size_t Volumes() const { return files_.size(); }
  // Each volume's length, in order.
  const std::vector<std::uint64_t>& Lengths() const { return lengths_; }

  // Writes every volume through to the disk and gives them up, in order.
  std::vector<std::unique_ptr<OutputFile>> Finish();

 private:
  void StartVolume();

  Platform& platform_;
  std::string archivePath_;
  bool split_;
  std::uint64_t volumeBytes_;
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::vector<std::uint64_t> lengths_;
  // The current volume is full: the next byte starts another.
  bool full_ = false;
};

}  // namespace backup
