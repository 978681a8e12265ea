#include "production/zip_in_program.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "production/archive_creation.h"
#include "production/parallel_deflate.h"
#include "production/set_replacement.h"
#include "production/volume_set.h"
#include "production/winzip_aes.h"
#include "production/zip_read_back.h"
#include "production/zip_records.h"
#include "production/zip_volume_writer.h"

namespace backup {
namespace {

constexpr std::uint64_t kLargest32 = 0xFFFFFFFE;

// "D:\Backup\" of "D:\Backup\Sales_Mon.zip"; the current folder for a bare
// name. Either separator counts, as the platform takes both.
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? "." : path.substr(0, separator + 1);
}

std::string NameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Copies `size` bytes of `from`, from `offset` on, to `to`.
void CopyPart(Platform& platform, const std::string& from, std::uint64_t offset, std::uint64_t size,
              ZipVolumeWriter& to) {
  const std::unique_ptr<InputFile> input = platform.OpenForReading(from);
  input->SeekTo(offset);
  std::vector<unsigned char> buffer(kDeflateBlockBytes);
  while (size > 0) {
    const std::size_t count =
        input->Read(reinterpret_cast<char*>(buffer.data()),
                    static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size())));
    if (count == 0) throw Failure("Read " + from + ": the file ended early");
    to.Write(buffer.data(), count);
    size -= count;
  }
}

WrittenArchive WriteArchive(Platform& platform, const std::string& sourcePath,
                            const std::string& archivePath, ZipEntry entry, bool split,
                            const std::optional<std::string>& password) {
  ZipVolumeWriter writer(platform, archivePath, split, kVolumeBytes);
  WrittenArchive archive;
  archive.split = split;
  archive.password = password;
  entry.encrypted = password.has_value();
  if (split) {
    for (int i = 0; i < 4; ++i)
      archive.head.push_back(static_cast<unsigned char>(kSplitSignature >> (8 * i)));
  }
  ZipLayout layout;
  layout.entryOffset = archive.head.size();
  const std::vector<unsigned char> header = LocalHeader(entry);
  archive.head.insert(archive.head.end(), header.begin(), header.end());
  writer.Write(archive.head);

  // The encryption, when asked for, on the writing thread: its counter mode
  // and code run through the stream in order, far faster than deflate.
  std::optional<WinZipAesEncryptor> encryptor;
  if (password) {
    encryptor.emplace(*password);
    const std::array<unsigned char, 18> aesHeader = encryptor->Header();
    writer.Write(aesHeader.data(), aesHeader.size());
  }
  const std::unique_ptr<InputFile> input = platform.OpenForReading(sourcePath);
  DeflateTotals totals = DeflateInParallel(
      *input,
      [&](unsigned char* data, std::size_t size) {
        if (encryptor) encryptor->Encrypt(data, size);
        writer.Write(data, size);
      },
      DeflateThreads());
  if (encryptor) {
    const std::array<unsigned char, 10> code = encryptor->Finish();
    writer.Write(code.data(), code.size());
  }
  archive.sourcePath = sourcePath;
  archive.blocks = std::move(totals.blocks);
  entry.crc = totals.crc;
  entry.compressedBytes = totals.outputBytes + (password ? kWinZipAesOverhead : 0);
  entry.uncompressedBytes = totals.inputBytes;
  if (!entry.zip64 && (totals.inputBytes > kLargest32 || entry.compressedBytes > kLargest32)) {
    throw Failure(sourcePath + " grew past 4 GiB while it was compressed");
  }
  archive.tail = DataDescriptor(entry);
  writer.Write(archive.tail);

  // The records' size does not depend on where they are placed.
  const std::size_t directoryBytes = DirectoryAndEnd(entry, layout).size();
  if (split && writer.Volumes() == 1 && writer.Offset() + directoryBytes <= kVolumeBytes) {
    // It fits in one volume after all: one plain archive, without the split
    // signature, made from the first volume's bytes after it.
    const std::vector<std::unique_ptr<OutputFile>> volume = writer.Finish();
    ZipVolumeWriter single(platform, archivePath, false, kVolumeBytes);
    CopyPart(platform, volume.front()->TemporaryPath(), 4, writer.Lengths().front() - 4, single);
    layout.entryOffset = 0;
    layout.directoryOffset = single.Offset();
    const std::vector<unsigned char> records = DirectoryAndEnd(entry, layout);
    single.Write(records);
    archive.split = false;
    archive.head.erase(archive.head.begin(), archive.head.begin() + 4);
    archive.tail.insert(archive.tail.end(), records.begin(), records.end());
    archive.entry = entry;
    archive.files = single.Finish();
    archive.lengths = single.Lengths();
    return archive;
  }
  writer.KeepTogether(directoryBytes);
  layout.directoryDisk = writer.Disk();
  layout.directoryOffset = writer.Offset();
  if (!entry.zip64 && layout.directoryOffset > kLargest32) {
    throw Failure(sourcePath + " grew past 4 GiB while it was compressed");
  }
  const std::vector<unsigned char> records = DirectoryAndEnd(entry, layout);
  writer.Write(records);
  archive.tail.insert(archive.tail.end(), records.begin(), records.end());
  archive.entry = entry;
  archive.files = writer.Finish();
  archive.lengths = writer.Lengths();
  return archive;
}

}  // namespace

StageResult MakeZipInProgram(Platform& platform, const std::string& sourcePath,
                             const std::string& archivePath,
                             const std::optional<std::string>& password) {
  try {
    if (!platform.FileExists(sourcePath)) return {false, "there is no " + sourcePath, ""};
    platform.RemoveLeftTemporaries(FolderOf(archivePath));
    const std::uint64_t sourceBytes = platform.FileLength(sourcePath);
    ZipEntry entry;
    entry.name = NameOf(sourcePath);
    entry.written = platform.LastWritten(sourcePath);
    entry.zip64 = sourceBytes >= kZip64FromBytes;
    WrittenArchive archive = WriteArchive(platform, sourcePath, archivePath, entry,
                                          sourceBytes > kVolumeBytes, password);
    ReadBack(platform, archive, DeflateThreads());
    ReplaceArchiveSet(platform, archive.files, archivePath);
    return {true, "", ""};
  } catch (const std::exception& failure) {
    return {false, failure.what(), ""};
  }
}

}  // namespace backup
