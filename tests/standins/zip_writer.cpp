#include "tests/standins/zip_writer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "tests/standins/invocation.h"

namespace backup::standins {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSplitSignature = 0x08074b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;

constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kEncryptionHeaderBytes = 12;
constexpr std::size_t kChunkBytes = 1 << 20;

// A field of 32 bits must stay below this; 0xFFFFFFFF tells readers to look
// for ZIP64 fields, which this writer does not write.
constexpr std::uint64_t kNoZip64Limit = 0xFFFFFFFF;

constexpr std::uint16_t kFlagEncrypted = 1 << 0;
constexpr std::uint16_t kFlagUtf8Name = 1 << 11;

// 2024-01-01 12:00:00, fixed so that the same input gives the same archive.
constexpr std::uint16_t kDosTime = 12 << 11;
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t CrcStep(std::uint32_t crc, unsigned char byte) {
  return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// The traditional PKWARE stream cipher (APPNOTE 6.1.5): three keys updated
// with every plain byte.
class ZipCrypto {
 public:
  explicit ZipCrypto(std::string_view password) {
    for (const char c : password) Update(static_cast<unsigned char>(c));
  }

  unsigned char Encrypt(unsigned char plain) {
    const std::uint32_t temp = (keys_[2] | 2) & 0xFFFF;
    const auto cipher = static_cast<unsigned char>(plain ^ (((temp * (temp ^ 1)) >> 8) & 0xFF));
    Update(plain);
    return cipher;
  }

 private:
  void Update(unsigned char plain) {
    keys_[0] = CrcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
    keys_[2] = CrcStep(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }

  std::array<std::uint32_t, 3> keys_ = {0x12345678, 0x23456789, 0x34567890};
};

void Put16(std::string& out, std::uint64_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint64_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, (value >> 16) & 0xFFFF);
}

// The fields local and central headers share, from "version needed" to the
// extra field's length.
struct EntryFields {
  std::uint16_t versionNeeded;
  std::uint16_t flags;
  std::uint32_t crc;
  std::uint64_t storedBytes;
  std::uint64_t sourceBytes;
  const std::string& name;
};

void PutEntryFields(std::string& out, const EntryFields& entry) {
  Put16(out, entry.versionNeeded);
  Put16(out, entry.flags);
  Put16(out, 0);  // stored
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, entry.crc);
  Put32(out, entry.storedBytes);
  Put32(out, entry.sourceBytes);
  Put16(out, entry.name.size());
  Put16(out, 0);  // no extra field
}

std::string LocalHeader(const EntryFields& entry) {
  std::string out;
  Put32(out, kLocalHeaderSignature);
  PutEntryFields(out, entry);
  return out + entry.name;
}

std::string CentralHeader(const EntryFields& entry, std::uint64_t localOffset) {
  std::string out;
  Put32(out, kCentralHeaderSignature);
  // Made by NTFS, APPNOTE 2.0: for an MS-DOS host Info-ZIP would read the
  // name as code page 437 even with the UTF-8 flag set.
  Put16(out, (11 << 8) | 20);
  PutEntryFields(out, entry);
  Put16(out, 0);  // no comment
  Put16(out, 0);  // disk number start: the local header is on the first volume
  Put16(out, 0);  // internal attributes
  Put32(out, 0);  // external attributes
  Put32(out, localOffset);
  return out + entry.name;
}

std::string EndRecord(std::uint64_t thisDisk, std::uint64_t directoryDisk,
                      std::uint64_t directoryBytes, std::uint64_t directoryOffset) {
  std::string out;
  Put32(out, kEndSignature);
  Put16(out, thisDisk);
  Put16(out, directoryDisk);
  Put16(out, 1);  // entries on this disk
  Put16(out, 1);  // entries in all
  Put32(out, directoryBytes);
  Put32(out, directoryOffset);
  Put16(out, 0);  // no comment
  return out;
}

// Writes one byte stream across the volumes, moving to the next volume when
// the current one holds `volumeBytes`.
class VolumeWriter {
 public:
  VolumeWriter(std::vector<fs::path> volumes, std::uint64_t volumeBytes)
      : volumes_(std::move(volumes)), volumeBytes_(volumeBytes) {
    Open();
  }

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      if (volumeBytes_ != 0 && written_ == volumeBytes_) NextVolume();
      std::uint64_t room = bytes.size();
      if (volumeBytes_ != 0) room = std::min<std::uint64_t>(room, volumeBytes_ - written_);
      const auto count = static_cast<std::size_t>(room);
      out_.write(bytes.data(), static_cast<std::streamsize>(count));
      if (!out_) throw WorkError("cannot write " + Utf8FromPath(volumes_[disk_]));
      written_ += count;
      bytes.remove_prefix(count);
    }
  }

  // Ends the current volume early unless `bytes` more still fit into it.
  void KeepTogether(std::uint64_t bytes) {
    if (volumeBytes_ != 0 && written_ + bytes > volumeBytes_) NextVolume();
  }

  std::size_t Disk() const { return disk_; }
  std::uint64_t Offset() const { return written_; }

  void Finish() {
    if (disk_ + 1 != volumes_.size()) {
      throw std::logic_error("the archive ended on volume " + std::to_string(disk_ + 1) + " of " +
                             std::to_string(volumes_.size()));
    }
    Close();
  }

 private:
  void Open() {
    out_.open(volumes_[disk_], std::ios::binary | std::ios::trunc);
    if (!out_) throw WorkError("cannot create " + Utf8FromPath(volumes_[disk_]));
    written_ = 0;
  }

  void Close() {
    out_.close();
    if (!out_) throw WorkError("cannot write " + Utf8FromPath(volumes_[disk_]));
  }

  void NextVolume() {
    Close();
    if (++disk_ >= volumes_.size()) throw std::logic_error("the archive outgrew its volumes");
    Open();
  }

  std::vector<fs::path> volumes_;
  std::uint64_t volumeBytes_;
  std::ofstream out_;
  std::size_t disk_ = 0;
  std::uint64_t written_ = 0;
};

// Reads the source in fixed chunks, handing each to `consume`; returns the
// number of bytes read.
template <typename Consume>
std::uint64_t StreamSource(const fs::path& source, std::vector<char>& buffer, Consume consume) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw WorkError("cannot open " + Utf8FromPath(source));
  std::uint64_t total = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    consume(buffer.data(), got);
    total += got;
  }
  if (in.bad()) throw WorkError("cannot read " + Utf8FromPath(source));
  return total;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void Crc32::Update(const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) state_ = CrcStep(state_, data[i]);
}

fs::path VolumePath(const fs::path& lastVolume, std::size_t number, std::size_t count) {
  if (number == count) return lastVolume;
  fs::path volume = lastVolume;
  return volume.replace_extension((number < 10 ? ".z0" : ".z") + std::to_string(number));
}

std::vector<fs::path> WriteZip(const ZipRequest& request) {
  const std::string source = Utf8FromPath(request.source);
  std::error_code error;
  if (!fs::is_regular_file(request.source, error)) {
    throw WorkError(fs::exists(request.source, error) ? source + " is not a file"
                                                      : "cannot find " + source);
  }
  const bool encrypted = request.password.has_value();
  const std::uint64_t headerBytes = encrypted ? kEncryptionHeaderBytes : 0;
  const std::uint64_t expectedBytes = fs::file_size(request.source, error);
  if (error) throw WorkError("cannot read the size of " + source + ": " + error.message());
  if (expectedBytes + headerBytes >= kNoZip64Limit) {
    throw WorkError(source + " has " + std::to_string(expectedBytes) +
                    " bytes, too many for an archive without ZIP64");
  }
  if (request.entryName.size() > 0xFFFF) throw WorkError("entry name too long: " + source);

  // First pass: the CRC, which the local header carries before the data.
  std::vector<char> buffer(kChunkBytes);
  Crc32 crc;
  const std::uint64_t sourceBytes =
      StreamSource(request.source, buffer, [&crc](const char* data, std::size_t size) {
        crc.Update(reinterpret_cast<const unsigned char*>(data), size);
      });
  if (sourceBytes != expectedBytes) throw WorkError(source + " changed while being read");

  const auto flags = static_cast<std::uint16_t>((IsAscii(request.entryName) ? 0 : kFlagUtf8Name) |
                                                (encrypted ? kFlagEncrypted : 0));
  const EntryFields entry{static_cast<std::uint16_t>(encrypted ? 20 : 10),
                          flags,
                          crc.Value(),
                          sourceBytes + headerBytes,
                          sourceBytes,
                          request.entryName};
  const std::string local = LocalHeader(entry);
  const std::uint64_t directoryBytes = kCentralHeaderBytes + request.entryName.size();
  const std::uint64_t tailBytes = directoryBytes + kEndRecordBytes;
  const std::uint64_t entryBytes = local.size() + entry.storedBytes;

  // Lay out the volumes before writing, since the last one takes the name
  // ".zip" and the others count up from ".z01".
  const std::uint64_t volumeBytes = request.volumeBytes;
  const bool split = volumeBytes != 0 && entryBytes + tailBytes > volumeBytes;
  const std::uint64_t leadBytes = split ? 4 : 0;
  std::uint64_t directoryDisk = 0;
  std::uint64_t directoryOffset = leadBytes + entryBytes;
  if (split) {
    directoryDisk = directoryOffset / volumeBytes;
    directoryOffset %= volumeBytes;
    if (directoryOffset + tailBytes > volumeBytes) {
      ++directoryDisk;
      directoryOffset = 0;
    }
  }
  if (directoryOffset >= kNoZip64Limit || directoryDisk >= 0xFFFF) {
    throw WorkError(source + " is too large for an archive without ZIP64");
  }
  const auto volumeCount = static_cast<std::size_t>(directoryDisk + 1);
  std::vector<fs::path> volumes;
  for (std::size_t number = 1; number <= volumeCount; ++number) {
    volumes.push_back(VolumePath(request.archive, number, volumeCount));
  }

  VolumeWriter out(volumes, split ? volumeBytes : 0);
  if (split) {
    std::string signature;
    Put32(signature, kSplitSignature);
    out.Write(signature);
  }
  out.Write(local);

  std::optional<ZipCrypto> cipher;
  if (encrypted) {
    cipher.emplace(*request.password);
    // Eleven bytes that only need to differ between archives, then the CRC's
    // high byte, which readers check to reject a wrong password early.
    std::string header;
    std::uint32_t seed = crc.Value() ^ 0x5EED5EED;
    for (std::size_t i = 0; i + 1 < kEncryptionHeaderBytes; ++i) {
      seed = seed * 1103515245 + 12345;
      header.push_back(static_cast<char>(seed >> 24));
    }
    header.push_back(static_cast<char>(crc.Value() >> 24));
    for (char& c : header) c = static_cast<char>(cipher->Encrypt(static_cast<unsigned char>(c)));
    out.Write(header);
  }

  // Second pass: the data itself.
  Crc32 copied;
  const std::uint64_t copiedBytes =
      StreamSource(request.source, buffer, [&](char* data, std::size_t size) {
        copied.Update(reinterpret_cast<const unsigned char*>(data), size);
        if (cipher) {
          for (std::size_t i = 0; i < size; ++i) {
            data[i] = static_cast<char>(cipher->Encrypt(static_cast<unsigned char>(data[i])));
          }
        }
        out.Write(std::string_view(data, size));
      });
  if (copiedBytes != sourceBytes || copied.Value() != crc.Value()) {
    throw WorkError(source + " changed while being read");
  }

  out.KeepTogether(tailBytes);
  if (out.Disk() != directoryDisk || out.Offset() != directoryOffset) {
    throw std::logic_error("the central directory is not where the layout put it");
  }
  out.Write(CentralHeader(entry, leadBytes) +
            EndRecord(directoryDisk, directoryDisk, directoryBytes, directoryOffset));
  out.Finish();
  return volumes;
}

}  // namespace backup::standins
