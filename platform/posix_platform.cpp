#include "platform/posix_platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/posix_error.h"
#include "platform/posix_locale.h"
#include "platform/posix_path.h"
#include "platform/posix_program_search.h"
#include "platform/text_lines.h"

namespace backup {
namespace {

// A file descriptor this code opened; closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports close's own error (0 when fine): for a written file
  // it can be the first news of a write that failed late (NFS, quotas).
  int Close() {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

// The system's form of a Windows path text, refusing one the system cannot
// be given.
std::string OsPath(std::string_view operation, const std::string& path,
                   const std::string& driveRoot) {
  std::string mapped = MapWindowsPath(path, driveRoot);
  RequireNoNul(operation, mapped, mapped, "the path");
  return mapped;
}

// ---------------------------------------------------------------------------
// Starting programs

// Blocks SIGPIPE in this thread while it writes into a pipe whose reader may
// be gone, and takes the SIGPIPE such a write raises before unblocking, so a
// child that ends without reading its input cannot end this process. Only
// this thread's signal mask changes, and only for the guard's lifetime; the
// process's signal dispositions, which children would inherit, stay as they
// are.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previousMask_);
  }
  ~SigpipeBlock() {
    const int savedErrno = errno;
    // A SIGPIPE pending from before belongs to someone else: leave it.
    if (!alreadyPending_) {
      const timespec noWait{0, 0};
      while (sigtimedwait(&pipeSignal_, nullptr, &noWait) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    errno = savedErrno;
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipeSignal_;
  sigset_t previousMask_;
  bool alreadyPending_ = false;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

std::string_view VariableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The child's environment: this process's own with `extra` added, an extra
// variable replacing an inherited one of the same name (and a later extra an
// earlier one), so the child never sees a name twice.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  auto isSetLater = [&extra](std::string_view name, std::size_t from) {
    return std::any_of(extra.begin() + static_cast<std::ptrdiff_t>(from), extra.end(),
                       [name](const auto& variable) { return variable.first == name; });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!isSetLater(VariableName(*entry), 0)) environment.emplace_back(*entry);
  }
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (!isSetLater(extra[i].first, i + 1)) {
      environment.push_back(extra[i].first + "=" + extra[i].second);
    }
  }
  return environment;
}

// Pointers to the texts, ended by a null pointer, as argv and envp are.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Moves a pipe end above the standard descriptors: were 0, 1 or 2 closed
// when this process started, pipe2 could return one of them, and the child's
// dup2 onto the same number would leave it close-on-exec. Returns 0 or the
// error.
int MoveAboveStandardDescriptors(UniqueFd& fd) {
  if (fd.Get() > STDERR_FILENO) return 0;
  const int moved = fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return errno;
  fd = UniqueFd(moved);
  return 0;
}

// Writes all of `text` into the pipe. Returns 0, or the error that ended the
// writing early; EPIPE, the child not reading, is not an error and ends the
// writing quietly.
int WriteAllIntoPipe(int fd, std::string_view text) {
  const SigpipeBlock sigpipeBlock;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno == EPIPE ? 0 : errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The exit status a shell would report: a child ended by a signal gives 128
// plus the signal's number.
int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 128;
}

// ---------------------------------------------------------------------------
// Copying files

// The temporary file a copy is written into, in the target's folder so that
// renaming it over the target is atomic. Removed unless Keep() is called.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // Short enough for the longest name a folder entry can have.
    constexpr std::size_t kLongestNamePart = 200;
    path_ = target.substr(0, nameStart) + "." +
            target.substr(nameStart, std::min(target.size() - nameStart, kLongestNamePart)) +
            ".XXXXXX";
    fd_ = UniqueFd(mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_.IsOpen()) throw OsFailure("CopyFile", target, "mkstemp", errno);
  }
  ~TemporaryFile() {
    fd_.Reset();
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  int Close() { return fd_.Close(); }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  UniqueFd fd_;
  bool kept_ = false;
};

// Writes all of `data` to `fd`. Returns 0 or the error.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

#ifdef __linux__
// Whether copy_file_range's error only says it cannot do this copy (another
// file system, a file system without support, an old kernel), so the plain
// loop must.
bool KernelCopyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EBADF || error == EPERM || error == ETXTBSY;
}
#endif

// Streams the rest of `in` to `out` from the current offsets, in the kernel
// where it can, otherwise through a small buffer: memory stays the same for
// any size of file.
void StreamFile(int in, int out, const std::string& source, const std::string& target) {
#ifdef __linux__
  bool copiedAny = false;
  for (;;) {
    constexpr std::size_t kKernelChunk = std::size_t{1} << 30;
    const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
    if (copied > 0) {
      copiedAny = true;
      continue;
    }
    if (copied == 0) {
      if (copiedAny) return;
      // Nothing at all: some file systems (procfs) report no data this way
      // although read() gives some, so the loop below has the last word.
      break;
    }
    if (errno == EINTR) continue;
    if (KernelCopyUnsupported(errno)) break;
    throw OsFailure("CopyFile", target, "copy_file_range", errno);
  }
#endif
  constexpr std::size_t kBufferSize = 256 * 1024;
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count == 0) return;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw OsFailure("CopyFile", source, "read", errno);
    }
    if (const int error = WriteAll(out, buffer.data(), static_cast<std::size_t>(count))) {
      throw OsFailure("CopyFile", target, "write", error);
    }
  }
}

// Makes a completed rename durable. Some file systems cannot sync a folder;
// the copy itself is complete by then, so that is not a failure.
void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsOpen()) ::fsync(fd.Get());
}

}  // namespace

PosixPlatform::PosixPlatform(std::string driveRoot) : driveRoot_(std::move(driveRoot)) {}

// The program is started directly, without a shell. A bare name is looked up
// on PATH (see FindProgramOnPath: never in the current folder); a name with a
// separator is a path and mapped like every other. The child gets /dev/null
// for output and error, and for input unless `standardInput` is given, and no
// descriptor of this process but those three. It starts with an empty signal
// mask and SIGPIPE at its default action (other inherited dispositions stay,
// as nohup means them to).
//
// A child ended by a signal gives 128 + the signal's number, as a shell
// reports it.
//
// Input text is written whole before this returns, also without `wait`, so a
// child that neither reads nor ends holds this up once the text is more than
// a pipe holds (64 KiB on Linux).
//
// Without `wait` the child is started in a session of its own, so that a
// hang-up of this program's terminal does not reach it. It is not reaped
// (this program ends soon after); every wait here is for one particular
// child, so such a child can never be taken for another.
int PosixPlatform::RunCommand(const Command& command, bool wait) {
  constexpr std::string_view kOperation = "RunCommand";
  RequireExpressibleCommand(command);

  std::string programPath;
  if (command.program.find_first_of("/\\") == std::string::npos) {
    ProgramSearch found = FindProgramOnPath(command.program, ProcessSearchPath());
    if (found.path.empty()) throw OsFailure(kOperation, command.program, found.error);
    programPath = std::move(found.path);
  } else {
    programPath = MapWindowsPath(command.program, driveRoot_);
  }

  std::vector<std::string> arguments;
  arguments.reserve(command.arguments.size() + 1);
  arguments.push_back(command.program);
  arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> environment = ChildEnvironment(command.extraEnvironment);
  const std::vector<char*> argv = PointerList(arguments);
  const std::vector<char*> envp = PointerList(environment);

  SpawnFileActions actions;
  SpawnAttributes attributes;
  auto check = [&](int error, std::string_view call) {
    if (error != 0) throw OsFailure(kOperation, command.program, call, error);
  };

  UniqueFd inputRead;
  UniqueFd inputWrite;
  if (command.standardInput) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) check(errno, "pipe");
    inputRead = UniqueFd(ends[0]);
    inputWrite = UniqueFd(ends[1]);
    check(MoveAboveStandardDescriptors(inputRead), "fcntl");
    check(MoveAboveStandardDescriptors(inputWrite), "fcntl");
    check(posix_spawn_file_actions_adddup2(actions.Get(), inputRead.Get(), STDIN_FILENO),
          "posix_spawn_file_actions_adddup2");
  } else {
    check(posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          "posix_spawn_file_actions_addopen");
  }
  check(posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
        "posix_spawn_file_actions_addopen");
  check(posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0),
        "posix_spawn_file_actions_addopen");
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Every descriptor this code opens is close-on-exec; this also keeps back
  // any that others in the process, or the program that started this one,
  // left inheritable.
  check(posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1),
        "posix_spawn_file_actions_addclosefrom_np");
#endif

  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaultSignals;
  sigemptyset(&defaultSignals);
  sigaddset(&defaultSignals, SIGPIPE);
  check(posix_spawnattr_setsigmask(attributes.Get(), &noSignals), "posix_spawnattr_setsigmask");
  check(posix_spawnattr_setsigdefault(attributes.Get(), &defaultSignals),
        "posix_spawnattr_setsigdefault");
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (!wait) flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
  check(posix_spawnattr_setflags(attributes.Get(), flags), "posix_spawnattr_setflags");

  pid_t child = 0;
  const int spawnError = posix_spawn(&child, programPath.c_str(), actions.Get(), attributes.Get(),
                                     argv.data(), envp.data());
  if (spawnError != 0) throw OsFailure(kOperation, command.program, spawnError);
  inputRead.Reset();

  int writeError = 0;
  if (command.standardInput) {
    writeError = WriteAllIntoPipe(inputWrite.Get(), *command.standardInput);
    inputWrite.Reset();
  }
  if (!wait) {
    if (writeError != 0) throw OsFailure(kOperation, command.program, "write", writeError);
    return 0;
  }

  int waitStatus = 0;
  while (waitpid(child, &waitStatus, 0) == -1) {
    if (errno != EINTR) throw OsFailure(kOperation, command.program, "waitpid", errno);
  }
  if (writeError != 0) throw OsFailure(kOperation, command.program, "write", writeError);
  return ExitStatusOf(waitStatus);
}

// POSIX has no hidden or system files, so nothing is left out for that.
// Links are followed. An entry that cannot be looked at (a parent folder
// without search permission) counts as not there, as Windows' file search
// finds nothing there either.
bool PosixPlatform::FileExists(const std::string& path) {
  const std::string native = OsPath("FileExists", path, driveRoot_);
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// As FileExists, for any entry, folder or not.
bool PosixPlatform::DirectoryExists(const std::string& path) {
  const std::string native = OsPath("DirectoryExists", path, driveRoot_);
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0;
}

void PosixPlatform::CreateDirectory(const std::string& path) {
  const std::string native = OsPath("CreateDirectory", path, driveRoot_);
  if (::mkdir(native.c_str(), 0777) != 0) throw OsFailure("CreateDirectory", native, errno);
}

// Read-only on POSIX is having no write permission at all. Clearing it adds
// the owner's write permission and nothing else, so no one else gains any.
void PosixPlatform::ClearAttributes(const std::string& path) {
  const std::string native = OsPath("ClearAttributes", path, driveRoot_);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) throw OsFailure("ClearAttributes", native, errno);
  if ((info.st_mode & S_IWUSR) != 0) return;
  if (::chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
    throw OsFailure("ClearAttributes", native, errno);
  }
}

// A read-only file (no write permission bits) is refused, as Windows refuses
// it, although POSIX would unlink it; so is a folder. A link is deleted
// itself, whatever it points to.
void PosixPlatform::DeleteFile(const std::string& path) {
  const std::string native = OsPath("DeleteFile", path, driveRoot_);
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) throw OsFailure("DeleteFile", native, errno);
  if (S_ISDIR(info.st_mode)) throw OsFailure("DeleteFile", native, EISDIR);
  if (!S_ISLNK(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw Failure("DeleteFile " + native + ": the file is read-only");
  }
  if (::unlink(native.c_str()) != 0) throw OsFailure("DeleteFile", native, errno);
}

std::uint64_t PosixPlatform::FileLength(const std::string& path) {
  const std::string native = OsPath("FileLength", path, driveRoot_);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) throw OsFailure("FileLength", native, errno);
  if (S_ISDIR(info.st_mode)) throw OsFailure("FileLength", native, EISDIR);
  return static_cast<std::uint64_t>(info.st_size);
}

// The copy is written to a temporary file beside the target, given the
// source's permission bits, synced and then renamed over the target, so the
// target is either the old file or the whole new one. Any failure removes
// the temporary file. Failure texts name the file the failing call was about.
void PosixPlatform::CopyFile(const std::string& source, const std::string& target) {
  const std::string from = OsPath("CopyFile", source, driveRoot_);
  const std::string to = OsPath("CopyFile", target, driveRoot_);

  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.IsOpen()) throw OsFailure("CopyFile", from, "open", errno);
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0) throw OsFailure("CopyFile", from, "fstat", errno);
  if (S_ISDIR(info.st_mode)) throw OsFailure("CopyFile", from, "open", EISDIR);

  TemporaryFile temporary(to);
  StreamFile(in.Get(), temporary.Fd(), from, to);
  if (::fchmod(temporary.Fd(), info.st_mode & 0777) != 0) {
    throw OsFailure("CopyFile", to, "fchmod", errno);
  }
  if (::fsync(temporary.Fd()) != 0) throw OsFailure("CopyFile", to, "fsync", errno);
  if (const int error = temporary.Close()) throw OsFailure("CopyFile", to, "close", error);
  if (::rename(temporary.Path().c_str(), to.c_str()) != 0) {
    throw OsFailure("CopyFile", to, "rename", errno);
  }
  temporary.Keep();
  SyncFolderOf(to);
}

// The bytes are taken as they are: the ANSI code page on POSIX is UTF-8.
// Only a regular file is read: a named pipe without a writer would hold the
// unattended run up for ever (hence the open that does not wait for one),
// and a device could give lines without end.
std::vector<std::string> PosixPlatform::ReadLines(const std::string& path) {
  const std::string native = OsPath("ReadLines", path, driveRoot_);
  const UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) throw OsFailure("ReadLines", native, errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) throw OsFailure("ReadLines", native, errno);
  if (S_ISDIR(info.st_mode)) throw OsFailure("ReadLines", native, EISDIR);
  if (!S_ISREG(info.st_mode)) throw Failure("ReadLines " + native + ": not a regular file");
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw OsFailure("ReadLines", native, errno);
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return SplitLines(text);
}

// One line on standard error, in one write where the system takes it whole,
// so that lines of processes sharing the error output do not interleave.
void PosixPlatform::ShowCritical(const std::string& text) {
  const std::string line = "Backup: " + text + "\n";
  // Nothing is left to tell a failure of the error output to.
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

// On the controlling terminal, when there is one; never blocks or fails.
void PosixPlatform::Beep() {
  const UniqueFd terminal(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!terminal.IsOpen()) return;
  [[maybe_unused]] const ssize_t written = ::write(terminal.Get(), "\a", 1);
}

void PosixPlatform::Sleep(unsigned milliseconds) {
  timespec remaining{static_cast<std::time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

// In the locale the environment names (LC_ALL, LC_TIME, LANG), set up for
// this call only; see AbbreviatedWeekday.
std::string PosixPlatform::DayTag() {
  const std::time_t now = std::time(nullptr);
  ::tzset();  // localtime_r need not look at TZ itself
  std::tm date{};
  if (::localtime_r(&now, &date) == nullptr) throw OsFailure("DayTag", "localtime", errno);
  return AbbreviatedWeekday(date, "");
}

std::string PosixPlatform::ProgramFolder() {
  constexpr const char* kSelf = "/proc/self/exe";
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(kSelf, target.data(), target.size());
    if (length < 0) throw OsFailure("ProgramFolder", kSelf, errno);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);  // possibly cut short: try again with more room
  }
  const std::size_t slash = target.rfind('/');
  if (target.empty() || target.front() != '/' || slash == std::string::npos) {
    throw Failure("ProgramFolder " + std::string(kSelf) + ": \"" + target +
                  "\" is not the path of a file");
  }
  return slash == 0 ? "/" : target.substr(0, slash);
}

std::string PosixPlatform::NativePath(const std::string& path) {
  return MapWindowsPath(path, driveRoot_);
}

}  // namespace backup
