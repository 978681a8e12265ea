#include "tests/standins/powershell_standin.h"

#include <array>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "tests/standins/zip_writer.h"

namespace backup::standins {
namespace {

// The five characters PowerShell takes for a single quote, in UTF-8.
constexpr std::array<std::string_view, 5> kQuotes = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};

// The quote character at `at`, or an empty view.
std::string_view QuoteAt(std::string_view text, std::size_t at) {
  for (const std::string_view quote : kQuotes) {
    if (text.substr(at, quote.size()) == quote) return text.substr(at, quote.size());
  }
  return {};
}

// Reads a single-quoted string starting at its opening "'"; leaves `at`
// just after the closing quote.
std::string ReadQuoted(std::string_view text, std::size_t& at, std::string_view what) {
  ExpectText(text, at, "'", "to open " + std::string(what));
  std::string value;
  while (at < text.size()) {
    const std::string_view quote = QuoteAt(text, at);
    if (quote.empty()) {
      value += text[at++];
      continue;
    }
    const std::string_view next = QuoteAt(text, at + quote.size());
    if (next.empty()) {
      at += quote.size();
      if (value.empty()) throw UsageError(std::string(what) + " is empty");
      return value;
    }
    if (next != quote) {
      throw UsageError("\"" + std::string(quote) + "\" followed by \"" + std::string(next) +
                       "\" in " + std::string(what) +
                       ": PowerShell reads any two quote characters as one");
    }
    value += quote;
    at += 2 * quote.size();
  }
  throw UsageError(std::string(what) + " is not closed");
}

}  // namespace

CompressArchiveCall ParseCompressArchiveCommand(std::string_view command) {
  std::size_t at = 0;
  CompressArchiveCall call;
  ExpectText(command, at, "Compress-Archive -LiteralPath ", "at the start of the command");
  call.source = ReadQuoted(command, at, "the source");
  ExpectText(command, at, " -DestinationPath ", "after the source");
  call.destination = ReadQuoted(command, at, "the destination");
  ExpectText(command, at, " -Force", "after the destination");
  if (at != command.size()) {
    throw UsageError("unexpected text after -Force: \"" + std::string(command.substr(at)) + "\"");
  }
  if (!HasZipExtension(call.destination)) {
    throw UsageError("the destination \"" + call.destination +
                     "\" does not end in \".zip\": Compress-Archive would add it");
  }
  return call;
}

CompressArchiveCall ParsePowerShellArguments(const Arguments& arguments) {
  ArgumentReader reader(arguments);
  reader.Expect("-NoProfile");
  reader.Expect("-ExecutionPolicy");
  reader.Expect("Bypass");
  reader.Expect("-Command");
  const std::string command = reader.Value("the command");
  reader.ExpectEnd();
  return ParseCompressArchiveCommand(command);
}

void CompressArchive(const CompressArchiveCall& call, OutputMode mode) {
  if (mode == OutputMode::kNone) return;
  const std::filesystem::path source = PathFromUtf8(call.source);
  const std::filesystem::path archive = PathFromUtf8(call.destination);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(source, error);
  // A missing source ends the cmdlet before it starts: a terminating error,
  // so -Command ends with status 1.
  if (!std::filesystem::exists(status)) {
    throw WorkError("Compress-Archive: The path '" + call.source +
                    "' either does not exist or is not a valid file system path.");
  }
  if (mode == OutputMode::kEmpty) {
    WriteEmptyFile(archive);
    return;
  }
  // Any failure to read the source or to write the archive is a
  // non-terminating error: the cmdlet prints it, removes the archive it
  // began, and -Command still ends with status 0.
  try {
    WriteZip({.source = source,
              .entryName = Utf8FromPath(source.filename()),
              .archive = archive,
              .password = std::nullopt,
              .volumeBytes = 0});
  } catch (const WorkError& failure) {
    std::filesystem::remove(archive, error);
    std::cerr << "Write-Error: " << failure.what() << std::endl;
    return;
  }
  if (mode == OutputMode::kHalf) CutInHalf(archive);
}

Work PowerShellWork(const Arguments& arguments) {
  if (arguments == Arguments{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                             "Get-Command Compress-Archive"}) {
    return [](OutputMode) {
      std::cout << "\nCommandType     Name                Version    Source\n"
                   "-----------     ----                -------    ------\n"
                   "Function        Compress-Archive    1.0.1.0    Microsoft.PowerShell.Archive\n"
                << std::flush;
    };
  }
  const CompressArchiveCall call = ParsePowerShellArguments(arguments);
  // Compress-Archive would archive what a folder holds; the archive stage
  // hands it only files.
  std::error_code error;
  if (std::filesystem::is_directory(PathFromUtf8(call.source), error)) {
    throw UsageError("the source \"" + call.source + "\" is a folder");
  }
  return [call](OutputMode mode) { CompressArchive(call, mode); };
}

}  // namespace backup::standins
