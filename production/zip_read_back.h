#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "production/parallel_deflate.h"
#include "production/zip_records.h"

namespace backup {

// A new archive, written and finished under temporary names, not yet in
// place: its files in order, the length each was written to, and the bytes
// around the entry's compressed data (the split signature and the local
// header before it; the data descriptor, the central directory and the
// end records after it), with the blocks of that data and the source they
// were made of.
struct WrittenArchive {
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<std::uint64_t> lengths;
  bool split = false;
  ZipEntry entry;
  std::vector<unsigned char> head;
  std::vector<unsigned char> tail;
  std::string sourcePath;
  std::vector<DeflatedBlock> blocks;
  // The password of an encrypted entry, whose data is the encryption's
  // header, the blocks encrypted and its authentication code.
  std::optional<std::string> password;
};

// Reads the archive's files back from the disk: each must have its length,
// the records around the data must be the bytes written, an encrypted
// entry's authentication code must be that of its data, and each block of
// the data, inflated on its own (primed from the source as it was when
// compressed), must give its block of the source and its CRC, and end the
// stream where the last one ends; so the data as one stream inflates to the
// entry's size and CRC. The blocks are checked (and decrypted) on `threads`
// threads at once, an encrypted entry's code on one more. Anything else, or
// a failing read, throws Failure saying what was wrong.
void ReadBack(Platform& platform, const WrittenArchive& archive, unsigned threads);

}  // namespace backup
