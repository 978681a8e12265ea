#include "tests/standins/powershell_standin.h"

int main(int argc, char** argv) {
  return backup::standins::RunStandin("powershell", argc, argv, backup::standins::PowerShellWork);
}
