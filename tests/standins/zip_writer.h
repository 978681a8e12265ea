#pragma once

// A minimal ZIP writer after PKWARE's APPNOTE: one stored (method 0) entry,
// optionally with traditional PKWARE encryption, optionally split into
// volumes. No ZIP64, so the entry stays below 4 GiB.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backup::standins {

// The volume size of WinRAR's "-v40m": 40 * 1024 * 1024 bytes.
inline constexpr std::uint64_t kWinRarVolumeBytes = 41'943'040;

// CRC-32 as ZIP uses it: reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF.
class Crc32 {
 public:
  void Update(const unsigned char* data, std::size_t size);
  std::uint32_t Value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFF;
};

struct ZipRequest {
  std::filesystem::path source;  // a regular file, streamed twice
  std::string entryName;         // UTF-8
  // The archive; when split, the last volume "<stem>.zip", the others being
  // "<stem>.z01", "<stem>.z02", ...
  std::filesystem::path archive;
  // Encrypts the entry with the traditional PKWARE scheme (APPNOTE 6.1).
  std::optional<std::string> password;
  // Splits the archive into volumes of this many bytes when it does not fit
  // into one; 0 writes a single file whatever the size.
  std::uint64_t volumeBytes = 0;
};

// Writes the archive, replacing files of the same names, and returns the
// files written in volume order. A split set is laid out as Info-ZIP writes
// one: the first volume starts with the split signature, data runs on into
// the next volume at exactly `volumeBytes`, and a header is never cut in two:
// when the central directory and its end record would not fit into the rest
// of a volume, that volume ends early and they open the last one.
// Throws WorkError when the source cannot be read, is 4 GiB or more, or an
// archive file cannot be written.
std::vector<std::filesystem::path> WriteZip(const ZipRequest& request);

// Volume `number` (from 1) of a set of `count` volumes whose last volume is
// `lastVolume`: "<stem>.z01" ... and for number == count `lastVolume` itself.
std::filesystem::path VolumePath(const std::filesystem::path& lastVolume, std::size_t number,
                                 std::size_t count);

}  // namespace backup::standins
