#include "production/zip_volume_writer.h"

#include <algorithm>
#include <utility>

namespace backup {

ZipVolumeWriter::ZipVolumeWriter(Platform& platform, std::string archivePath, bool split,
                                 std::uint64_t volumeBytes)
    : platform_(platform),
      archivePath_(std::move(archivePath)),
      split_(split),
      volumeBytes_(volumeBytes) {}

void ZipVolumeWriter::StartVolume() {
  files_.push_back(platform_.CreateTemporaryBeside(archivePath_));
  lengths_.push_back(0);
  full_ = false;
}

void ZipVolumeWriter::Write(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    if (files_.empty() || full_) StartVolume();
    std::size_t piece = size;
    if (split_)
      piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, volumeBytes_ - lengths_.back()));
    files_.back()->Write(reinterpret_cast<const char*>(data), piece);
    lengths_.back() += piece;
    if (split_ && lengths_.back() == volumeBytes_) full_ = true;
    data += piece;
    size -= piece;
  }
}

std::uint32_t ZipVolumeWriter::Disk() const {
  if (files_.empty()) return 0;
  return static_cast<std::uint32_t>(files_.size() - (full_ ? 0 : 1));
}

std::uint64_t ZipVolumeWriter::Offset() const {
  return files_.empty() || full_ ? 0 : lengths_.back();
}

void ZipVolumeWriter::KeepTogether(std::size_t size) {
  if (split_ && !files_.empty() && !full_ && lengths_.back() + size > volumeBytes_) full_ = true;
}

std::vector<std::unique_ptr<OutputFile>> ZipVolumeWriter::Finish() {
  for (const std::unique_ptr<OutputFile>& file : files_) file->Finish();
  return std::move(files_);
}

}  // namespace backup
