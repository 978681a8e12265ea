// A child for the tests of RunCommand: it reports what it was given. The
// environment says what to do (PROBE_MODE) and where to put the report
// (PROBE_OUT), so the arguments stay exactly the ones under test. The report
// is written under another name and renamed into place, so a test waiting
// for it never reads half of it.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;

void Report(const std::string& text) {
  const char* out = std::getenv("PROBE_OUT");
  if (out == nullptr) return;
  const std::string partial = std::string(out) + ".part";
  std::ofstream(partial, std::ios::binary) << text;
  fs::rename(partial, out);
}

std::string NulEnded(std::string_view text) { return std::string(text) + '\0'; }

// argv as given: each argument followed by a NUL.
std::string Arguments(int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += NulEnded(argv[i]);
  return text;
}

// Every environment entry of each name asked for, NUL-ended, so a variable
// given twice shows twice.
std::string Environment(int argc, char** argv, char** envp) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const std::string prefix = std::string(argv[i]) + "=";
    for (char** entry = envp; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).substr(0, prefix.size()) == prefix) text += NulEnded(*entry);
    }
  }
  return text;
}

std::string StandardInput() {
  std::string text;
  char buffer[65536];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, count);
  return text;
}

// One line "<number> <target>" for each open descriptor.
std::string Descriptors() {
  std::string text;
  for (int fd = 0; fd < 1024; ++fd) {
    const fs::path entry = "/proc/self/fd/" + std::to_string(fd);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(entry, error))) continue;
    text += std::to_string(fd) + " " + fs::read_symlink(entry, error).string() + "\n";
  }
  return text;
}

std::string AwaitFile(const char* path) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > giveUp) return "timeout";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "done";
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  const char* mode = std::getenv("PROBE_MODE");
  const std::string_view m = mode == nullptr ? "" : mode;
  const char* first = argc > 1 ? argv[1] : "0";
  if (m == "exit") return std::atoi(first);
  if (m == "signal") {
    std::raise(std::atoi(first));
    return 0;
  }
  if (m == "argv") Report(Arguments(argc, argv));
  if (m == "env") Report(Environment(argc, argv, envp));
  if (m == "stdin") Report(StandardInput());
  if (m == "fds") Report(Descriptors());
  if (m == "session") Report(getsid(0) == getpid() ? "own" : "shared");
  if (m == "await") Report(AwaitFile(first));
  return 0;
}
