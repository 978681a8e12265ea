#include "tests/e2e/local_services.h"

#include <filesystem>

namespace backup::testing {
namespace {

// The port of an address the program was built with ("smtps://localhost:25").
int PortOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

}  // namespace

std::unique_ptr<TestServer> StartTelegramServer(const Sandbox& box,
                                                const std::vector<std::string>& arguments) {
  return std::make_unique<TestServer>("telegram_server.py", box.root() / "telegram",
                                      PortOf(BACKUP_TELEGRAM_API), arguments);
}

std::unique_ptr<SmtpTestServer> StartMailServer(const Sandbox& box, const std::string& user,
                                                const std::string& password,
                                                const std::string& mode,
                                                const std::string& certificateHost) {
  const std::filesystem::path trusted(BACKUP_SMTP_CA);
  const TestCertificate certificate = MakeCertificate(box.root() / "mail-tls", certificateHost);
  std::filesystem::create_directories(trusted.parent_path());
  std::filesystem::copy_file(certificate.certificate, trusted,
                             std::filesystem::copy_options::overwrite_existing);
  return std::make_unique<SmtpTestServer>(box.root() / "mail", certificate, user, password,
                                          PortOf(BACKUP_SMTP_URL), mode);
}

}  // namespace backup::testing
