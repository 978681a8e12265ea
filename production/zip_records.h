#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace backup {

// The records of a ZIP archive of one deflated entry, as PKWARE's APPNOTE
// lays them out: the local header before the data, a data descriptor after
// it (the sizes and the CRC are known only once the data is written), the
// central directory and its end. Sizes that do not fit in 32 bits take the
// ZIP64 forms.

// An entry whose source is this large or larger is written in the ZIP64
// form from the start: its sizes, compressed ones included (deflate can
// grow incompressible data a little), may not fit in 32 bits.
inline constexpr std::uint64_t kZip64FromBytes = 0xFF000000;

// The first four bytes of the first volume of a split archive.
inline constexpr std::uint32_t kSplitSignature = 0x08074b50;

// What the records say of the one entry.
struct ZipEntry {
  std::string name;  // UTF-8, "Sales.bak"
  LocalDateTime written;
  bool zip64 = false;
  // AES-256 as WinZip defines it (AE-2, see winzip_aes.h): the records then
  // give method 99, the AES extra field, and a CRC of 0; the compressed
  // size counts the encryption's header and code.
  bool encrypted = false;
  std::uint32_t crc = 0;
  std::uint64_t compressedBytes = 0;
  std::uint64_t uncompressedBytes = 0;
};

// Where the entry's local header and the central directory lie: on which
// volume (from 0) and at which offset of that volume. The central directory
// and the end records after it are kept together on the last volume, where
// readers look for them.
struct ZipLayout {
  std::uint32_t entryDisk = 0;
  std::uint64_t entryOffset = 0;
  std::uint32_t directoryDisk = 0;
  std::uint64_t directoryOffset = 0;
};

// MS-DOS date and time as ZIP keeps them, to two seconds, clamped to the
// years they can hold (1980 to 2107).
std::uint16_t DosDate(const LocalDateTime& time);
std::uint16_t DosTime(const LocalDateTime& time);

std::vector<unsigned char> LocalHeader(const ZipEntry& entry);
std::vector<unsigned char> DataDescriptor(const ZipEntry& entry);
// The central directory (its one header), then, where the sizes or offsets
// need them, the ZIP64 end record and its locator, and the end record. The
// central directory's size and the records after it do not depend on the
// numbers in them, so they can be measured before they are placed.
std::vector<unsigned char> DirectoryAndEnd(const ZipEntry& entry, const ZipLayout& layout);

}  // namespace backup
