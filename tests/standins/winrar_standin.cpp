#include "tests/standins/winrar_standin.h"

#include "tests/standins/zip_writer.h"

namespace backup::standins {

WinRarCall ParseWinRarArguments(const Arguments& arguments) {
  ArgumentReader reader(arguments);
  WinRarCall call;
  reader.Expect("a");
  reader.Expect("-afzip");
  if (const std::optional<std::string_view> next = reader.Peek(); next && next->starts_with("-p")) {
    if (*next == "-p") throw UsageError("\"-p\" without a password: WinRAR would ask for one");
    call.password = std::string(next->substr(2));
    reader.Accept(*next);
  }
  if (const std::optional<std::string_view> next = reader.Peek(); next && next->starts_with("-v")) {
    if (*next != "-v40m") {
      throw UsageError("volumes must be \"-v40m\", not \"" + std::string(*next) + "\"");
    }
    call.volumes = true;
    reader.Accept(*next);
  }
  reader.Expect("-y");
  // "--" ends the switches: the paths after it may begin with "-".
  const bool switchesEnded = reader.Accept("--");
  call.archive = reader.Value("the archive", switchesEnded);
  call.source = reader.Value("the source", switchesEnded);
  reader.ExpectEnd();
  if (!HasZipExtension(call.archive)) {
    throw UsageError("the archive \"" + call.archive + "\" does not end in \".zip\"");
  }
  return call;
}

void AddToArchive(const WinRarCall& call, OutputMode mode) {
  if (mode == OutputMode::kNone) return;
  if (mode == OutputMode::kEmpty) {
    WriteEmptyFile(PathFromUtf8(call.archive));
    return;
  }
  const std::filesystem::path source = PathFromUtf8(call.source);
  WriteZip({.source = source,
            .entryName = Utf8FromPath(source.filename()),
            .archive = PathFromUtf8(call.archive),
            .password = call.password,
            .volumeBytes = call.volumes ? kWinRarVolumeBytes : 0});
  if (mode == OutputMode::kHalf) CutInHalf(PathFromUtf8(call.archive));
}

Work WinRarWork(const Arguments& arguments) {
  const WinRarCall call = ParseWinRarArguments(arguments);
  return [call](OutputMode mode) { AddToArchive(call, mode); };
}

}  // namespace backup::standins
