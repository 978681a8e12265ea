#include "distribution/telegram/curl_quoting.h"

namespace backup {

std::string CurlFormFile(std::string_view field, std::string_view file) {
  std::string part(field);
  part += "=@\"";
  for (char c : file) {
    if (c == '\\' || c == '"') part += '\\';
    part += c;
  }
  part += '"';
  return part;
}

std::string CurlConfigQuoted(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\v':
        quoted += "\\v";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace backup
