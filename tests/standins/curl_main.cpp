#include "tests/standins/curl_standin.h"

int main(int argc, char** argv) {
  return backup::standins::RunStandin("curl", argc, argv, backup::standins::CurlWork);
}
