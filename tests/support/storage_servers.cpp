#include "tests/support/storage_servers.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace backup::testing {
namespace {

std::string PortOf(const std::string& name) {
  const std::string path = StorageServersFolder() + "/" + name + ".port";
  std::ifstream in(path);
  std::string port;
  if (!(in >> port)) {
    throw std::runtime_error(path + " is missing: the storage_servers fixture did not start them");
  }
  return port;
}

}  // namespace

std::string StorageServersFolder() { return BACKUP_STORAGE_SERVERS_DIR; }

std::string S3ServerUrl() { return "http://127.0.0.1:" + PortOf("moto"); }
std::string FaultServerUrl() { return "http://127.0.0.1:" + PortOf("fault"); }
std::string AzuriteUrl() { return "http://127.0.0.1:" + PortOf("azurite"); }
std::string AzureFaultProxyUrl() { return "http://127.0.0.1:" + PortOf("azure-fault"); }
std::string S3ProxyUrl() { return "http://127.0.0.1:" + PortOf("proxy"); }
std::string UntrustedTlsUrl() { return "https://localhost:" + PortOf("tls"); }
std::string TlsCaFile(const std::string& name) {
  return std::string(BACKUP_STORAGE_SERVERS_DIR) + "/" + name;
}

std::string UniqueName(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  static const std::string salt = [] {
    std::random_device device;
    const auto value = (static_cast<unsigned long long>(device()) << 32) ^ device() ^
                       static_cast<unsigned long long>(
                           std::chrono::steady_clock::now().time_since_epoch().count());
    std::string letters;
    for (unsigned long long rest = value; rest != 0 && letters.size() < 10; rest /= 36) {
      letters += "0123456789abcdefghijklmnopqrstuvwxyz"[rest % 36];
    }
    return letters;
  }();
  return stem + "-" + salt + "-" + std::to_string(counter++);
}

}  // namespace backup::testing
