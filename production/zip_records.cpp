#include "production/zip_records.h"

#include <algorithm>
#include <array>
#include <limits>

#include "production/winzip_aes.h"

namespace backup {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint32_t kNotHere32 = 0xFFFFFFFF;
constexpr std::uint16_t kNotHere16 = 0xFFFF;

// Versions needed to extract: 2.0 for deflate, 4.5 for ZIP64. The archive
// is made as MS-DOS makes it (the upper byte 0), so its attributes are DOS
// ones.
constexpr std::uint16_t kVersionDeflate = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// AES encryption needs 5.1.
constexpr std::uint16_t kVersionAes = 51;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
// Bit 3: sizes and CRC in the data descriptor; bit 11: the name is UTF-8.
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint32_t kDosArchiveAttribute = 0x20;

class Bytes {
 public:
  Bytes& U16(std::uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return *this;
  }
  Bytes& U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return *this;
  }
  Bytes& U64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return *this;
  }
  template <std::size_t N>
  Bytes& Raw(const std::array<unsigned char, N>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  Bytes& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  std::vector<unsigned char> Take() { return std::move(bytes_); }

 private:
  std::vector<unsigned char> bytes_;
};

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint16_t Flags(const ZipEntry& entry) {
  return static_cast<std::uint16_t>(kFlagDescriptor | (IsAscii(entry.name) ? 0 : kFlagUtf8) |
                                    (entry.encrypted ? kFlagEncrypted : 0));
}
std::uint16_t Version(const ZipEntry& entry) {
  if (entry.encrypted) return kVersionAes;
  return entry.zip64 ? kVersionZip64 : kVersionDeflate;
}
std::uint16_t Method(const ZipEntry& entry) {
  return entry.encrypted ? kWinZipAesMethod : kMethodDeflate;
}
// AE-2 leaves the CRC out: of a short entry it would tell its bytes.
std::uint32_t RecordedCrc(const ZipEntry& entry) { return entry.encrypted ? 0 : entry.crc; }
std::uint16_t AesExtraBytes(const ZipEntry& entry) {
  return entry.encrypted ? static_cast<std::uint16_t>(WinZipAesExtraField(kMethodDeflate).size())
                         : 0;
}
std::uint16_t NameLength(const ZipEntry& entry) {
  return static_cast<std::uint16_t>(entry.name.size());
}
std::uint32_t Small(std::uint64_t value) {
  return value >= kNotHere32 ? kNotHere32 : static_cast<std::uint32_t>(value);
}
std::uint16_t Small16(std::uint64_t value) {
  return value >= kNotHere16 ? kNotHere16 : static_cast<std::uint16_t>(value);
}

}  // namespace

std::uint16_t DosDate(const LocalDateTime& time) {
  if (time.year < 1980) return (1 << 5) | 1;
  if (time.year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>(((time.year - 1980) << 9) | (time.month << 5) | time.day);
}

std::uint16_t DosTime(const LocalDateTime& time) {
  if (time.year < 1980) return 0;
  if (time.year > 2107) return static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
  return static_cast<std::uint16_t>((time.hour << 11) | (time.minute << 5) | (time.second / 2));
}

// The sizes are in the data descriptor; a ZIP64 entry says so here with
// sizes of all ones and a ZIP64 field of zeros, which tells readers that
// its descriptor has 64-bit sizes.
std::vector<unsigned char> LocalHeader(const ZipEntry& entry) {
  Bytes bytes;
  bytes.U32(kLocalHeaderSignature)
      .U16(Version(entry))
      .U16(Flags(entry))
      .U16(Method(entry))
      .U16(DosTime(entry.written))
      .U16(DosDate(entry.written))
      .U32(0)
      .U32(entry.zip64 ? kNotHere32 : 0)
      .U32(entry.zip64 ? kNotHere32 : 0)
      .U16(NameLength(entry))
      .U16(static_cast<std::uint16_t>((entry.zip64 ? 20 : 0) + AesExtraBytes(entry)))
      .Text(entry.name);
  if (entry.zip64) bytes.U16(kZip64ExtraTag).U16(16).U64(0).U64(0);
  if (entry.encrypted) bytes.Raw(WinZipAesExtraField(kMethodDeflate));
  return bytes.Take();
}

std::vector<unsigned char> DataDescriptor(const ZipEntry& entry) {
  Bytes bytes;
  bytes.U32(kDescriptorSignature).U32(RecordedCrc(entry));
  if (entry.zip64) {
    bytes.U64(entry.compressedBytes).U64(entry.uncompressedBytes);
  } else {
    bytes.U32(static_cast<std::uint32_t>(entry.compressedBytes))
        .U32(static_cast<std::uint32_t>(entry.uncompressedBytes));
  }
  return bytes.Take();
}

namespace {

// A ZIP64 entry gives both sizes and the header's offset in its ZIP64
// field, and all ones in their places; its disk number fits in 16 bits
// (a set of 40 MiB volumes reaches 65,535 of them only past 2.5 TiB).
std::vector<unsigned char> CentralDirectory(const ZipEntry& entry, const ZipLayout& layout) {
  Bytes bytes;
  bytes.U32(kCentralHeaderSignature)
      .U16(Version(entry))
      .U16(Version(entry))
      .U16(Flags(entry))
      .U16(Method(entry))
      .U16(DosTime(entry.written))
      .U16(DosDate(entry.written))
      .U32(RecordedCrc(entry))
      .U32(entry.zip64 ? kNotHere32 : static_cast<std::uint32_t>(entry.compressedBytes))
      .U32(entry.zip64 ? kNotHere32 : static_cast<std::uint32_t>(entry.uncompressedBytes))
      .U16(NameLength(entry))
      .U16(static_cast<std::uint16_t>((entry.zip64 ? 28 : 0) + AesExtraBytes(entry)))
      .U16(0)
      .U16(Small16(layout.entryDisk))
      .U16(0)
      .U32(kDosArchiveAttribute)
      .U32(entry.zip64 ? kNotHere32 : static_cast<std::uint32_t>(layout.entryOffset))
      .Text(entry.name);
  if (entry.zip64) {
    bytes.U16(kZip64ExtraTag)
        .U16(24)
        .U64(entry.uncompressedBytes)
        .U64(entry.compressedBytes)
        .U64(layout.entryOffset);
  }
  if (entry.encrypted) bytes.Raw(WinZipAesExtraField(kMethodDeflate));
  return bytes.Take();
}

// The end record's numbers that do not fit take all ones, and the ZIP64
// end record, found through its locator just before the end record, gives
// them whole. `endOffset` is where the records begin on the last volume,
// the central directory's.
std::vector<unsigned char> EndRecords(const ZipEntry& entry, const ZipLayout& layout,
                                      std::uint64_t directoryBytes, std::uint64_t endOffset) {
  const std::uint32_t lastDisk = layout.directoryDisk;
  const std::uint16_t entriesHere = 1;
  Bytes bytes;
  if (entry.zip64) {
    bytes.U32(kZip64EndSignature)
        .U64(44)
        .U16(kVersionZip64)
        .U16(kVersionZip64)
        .U32(lastDisk)
        .U32(layout.directoryDisk)
        .U64(entriesHere)
        .U64(1)
        .U64(directoryBytes)
        .U64(layout.directoryOffset);
    bytes.U32(kZip64LocatorSignature).U32(lastDisk).U64(endOffset).U32(lastDisk + 1);
  }
  bytes.U32(kEndSignature)
      .U16(Small16(lastDisk))
      .U16(Small16(layout.directoryDisk))
      .U16(entriesHere)
      .U16(1)
      .U32(Small(directoryBytes))
      .U32(entry.zip64 ? kNotHere32 : Small(layout.directoryOffset))
      .U16(0);
  return bytes.Take();
}

}  // namespace

std::vector<unsigned char> DirectoryAndEnd(const ZipEntry& entry, const ZipLayout& layout) {
  std::vector<unsigned char> records = CentralDirectory(entry, layout);
  const std::uint64_t directoryBytes = records.size();
  const std::vector<unsigned char> end =
      EndRecords(entry, layout, directoryBytes, layout.directoryOffset + directoryBytes);
  records.insert(records.end(), end.begin(), end.end());
  return records;
}

}  // namespace backup
