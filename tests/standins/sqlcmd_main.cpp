#include "tests/standins/sqlcmd_standin.h"

int main(int argc, char** argv) {
  return backup::standins::RunStandin("sqlcmd", argc, argv, backup::standins::SqlcmdWork);
}
