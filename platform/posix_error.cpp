#include "platform/posix_error.h"

#include <cstring>

namespace backup {
namespace {

// strerror_r comes in two forms, chosen by the C library's feature macros:
// the XSI one returns a status, the GNU one the text (not always in buffer).
[[maybe_unused]] const char* ErrorTextFrom(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorTextFrom(const char* text, const char*) { return text; }

}  // namespace

std::string SystemErrorText(int error) {
  char buffer[256] = {};
  const char* text = ErrorTextFrom(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(error);
  return text;
}

Failure OsFailure(std::string_view operation, std::string_view subject, int error) {
  std::string text(operation);
  text += ' ';
  text += subject;
  text += ": ";
  text += SystemErrorText(error);
  return Failure(text);
}

Failure OsFailure(std::string_view operation, std::string_view subject, std::string_view call,
                  int error) {
  std::string callAndError(call);
  callAndError += ": ";
  callAndError += SystemErrorText(error);
  std::string text(operation);
  text += ' ';
  text += subject;
  text += ": ";
  text += callAndError;
  return Failure(text);
}

}  // namespace backup
