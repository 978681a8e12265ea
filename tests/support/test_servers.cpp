#include "tests/support/test_servers.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/event_wait.h"

namespace backup::testing {
namespace fs = std::filesystem;
namespace {

std::string Quoted(const fs::path& path) { return ShellQuoted(path.string()); }

// A file name no other test process picks at the same time.
fs::path UniqueTemporaryFile(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device()();
  return fs::temp_directory_path() /
         (stem + "-" + std::to_string(salt) + "-" + std::to_string(counter++));
}

// Whether process `pid` has ended: it is gone, or a zombie nobody reaped
// yet.
bool Ended(const std::string& pid) {
  const fs::path process = fs::path("/proc") / pid;
  std::error_code error;
  if (!fs::exists(process, error)) return true;
  std::istringstream status(ReadFile(process / "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("State:")) return line.find('Z') != std::string::npos;
  }
  return true;
}

constexpr int kServerStarts = 3;

}  // namespace

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

int Shell(const std::string& commandLine) {
  // std::system's result is a wait status; let the shell write the plain
  // exit status instead.
  const fs::path statusFile = UniqueTemporaryFile("backup-test-shell");
  const int ignored = std::system(
      ("(" + commandLine + ") </dev/null >/dev/null 2>&1; echo $? > " + Quoted(statusFile))
          .c_str());
  (void)ignored;
  const std::string status = ReadFile(statusFile);
  fs::remove(statusFile);
  return status.empty() ? -1 : std::stoi(status);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TestCertificate MakeCertificate(const fs::path& folder, const std::string& hostName) {
  fs::create_directories(folder);
  const TestCertificate made{folder / (hostName + ".key"), folder / (hostName + ".pem")};
  const std::string names = "DNS:" + hostName + (hostName == "localhost" ? ",IP:127.0.0.1" : "");
  const std::string line =
      std::string(BACKUP_OPENSSL_PROGRAM) + " req -x509 -newkey rsa:2048 -nodes -days 2 -subj " +
      ShellQuoted("/CN=" + hostName) + " -addext " + ShellQuoted("subjectAltName=" + names) +
      " -keyout " + Quoted(made.key) + " -out " + Quoted(made.certificate);
  if (Shell(line) != 0) throw std::runtime_error("openssl could not make a certificate");
  return made;
}

TestServer::TestServer(const std::string& script, const fs::path& folder, int port,
                       const std::vector<std::string>& arguments)
    : folder_(folder), spool_(folder / "spool") {
  fs::create_directories(spool_);
  const fs::path portFile = folder_ / "port";
  const fs::path log = folder_ / "server.log";
  std::string line = "/usr/bin/python3 " + Quoted(fs::path(BACKUP_TEST_SERVERS_DIR) / script) +
                     " --port " + std::to_string(port) + " --port-file " + Quoted(portFile) +
                     " --spool " + Quoted(spool_) + " --lifetime " +
                     std::to_string(kTestTimeLimitSeconds);
  for (const std::string& argument : arguments) line += " " + ShellQuoted(argument);
  line += " </dev/null >" + Quoted(log) + " 2>&1 & echo $! >" + Quoted(folder_ / "pid");
  // A server that ends before it names its port is started again (on a
  // fresh port when it chooses its own), three starts in all.
  std::string failedStarts;
  for (int start = 1; start <= kServerStarts; ++start) {
    fs::remove(portFile);
    const int ignored = std::system(line.c_str());
    (void)ignored;
    pid_ = ReadFile(folder_ / "pid");
    if (!pid_.empty() && pid_.back() == '\n') pid_.pop_back();
    // The port file, or the server's end when it could not start.
    if (!WaitUntil([&] { return fs::exists(portFile) || Ended(pid_); })) {
      Shell("kill -9 " + pid_);
      throw std::runtime_error(script + " named no port and still runs: " + ReadFile(log));
    }
    if (fs::exists(portFile)) {
      port_ = std::stoi(ReadFile(portFile));
      return;
    }
    failedStarts += "\n== start " + std::to_string(start) + ":\n" + ReadFile(log);
  }
  throw std::runtime_error(script + " ended before it named its port, at each of " +
                           std::to_string(kServerStarts) + " starts:" + failedStarts);
}

// Returns once the server is gone, so that a server started next on the
// same port finds it free. The servers keep nothing in memory that a kill
// would lose.
TestServer::~TestServer() {
  Shell("kill -9 " + pid_);
  WaitUntil([&] { return Ended(pid_); });
}

bool TestServer::Running() const { return !Ended(pid_); }

int TestServer::RecordCount() const {
  int count = 0;
  while (fs::exists(spool_ / (std::to_string(count + 1) + ".json"))) ++count;
  return count;
}

std::string TestServer::Record(int number, const std::string& extension) const {
  return ReadFile(spool_ / (std::to_string(number) + extension));
}

SmtpTestServer::SmtpTestServer(const fs::path& folder, const TestCertificate& certificate,
                               const std::string& user, const std::string& password, int port,
                               const std::string& mode)
    : TestServer(
          "smtp_server.py", folder, port,
          {"--host", "127.0.0.1", "--cert", certificate.certificate.string(), "--key",
           certificate.key.string(), "--user", user, "--password", password, "--mode", mode}) {}

std::string SmtpTestServer::Url() const { return "smtps://localhost:" + std::to_string(port()); }

}  // namespace backup::testing
