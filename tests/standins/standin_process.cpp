#include "tests/standins/standin_process.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace backup::standins::testing {

namespace fs = std::filesystem;

fs::path StandinPath(std::string_view program) {
  return fs::path(program).is_absolute() ? fs::path(program)
                                         : fs::path(BACKUP_STANDINS_DIR) / program;
}

int RunShell(const std::string& command) {
  const int status = std::system(("exec >/dev/null 2>&1; " + command).c_str());
  if (status == -1) throw std::runtime_error("cannot run the shell");
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int Launch(const StandinRun& run) {
  std::string command = run.launcher.empty() ? "env" : run.launcher + " env";
  for (const std::string& name : run.unset) command += " -u " + ShellQuoted(name);
  for (const auto& [name, value] : run.environment)
    command += " " + ShellQuoted(name + "=" + value);
  command += " " + ShellQuoted(StandinPath(run.program).string());
  for (const std::string& argument : run.arguments) command += " " + ShellQuoted(argument);
  command +=
      " <" + (run.input.empty() ? std::string("/dev/null") : ShellQuoted(run.input.string()));
  return RunShell(command);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteVariedFile(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::minstd_rand random(12345);
  std::string chunk(1 << 20, '\0');
  for (std::uint64_t left = bytes; left > 0;) {
    for (char& c : chunk) c = static_cast<char>(random() >> 7);
    const std::size_t count = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    out.write(chunk.data(), static_cast<std::streamsize>(count));
    left -= count;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace backup::standins::testing
