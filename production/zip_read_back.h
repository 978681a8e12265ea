#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "production/zip_records.h"

namespace backup {

// A new archive, written and finished under temporary names, not yet in
// place: its files in order, the length each was written to, and the bytes
// around the entry's compressed data (the split signature and the local
// header before it; the data descriptor, the central directory and the
// end records after it).
struct WrittenArchive {
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<std::uint64_t> lengths;
  bool split = false;
  ZipEntry entry;
  std::vector<unsigned char> head;
  std::vector<unsigned char> tail;
};

// Reads the archive's files back from the disk, in order as one stream:
// each must have its length, the records around the data must be the bytes
// written, and the data must inflate to exactly the entry's size and CRC,
// its end where the entry's compressed size says. Anything else, or a
// failing read, throws Failure saying what was wrong.
void ReadBack(Platform& platform, const WrittenArchive& archive);

}  // namespace backup
