#include "tests/standins/winrar_standin.h"

int main(int argc, char** argv) {
  return backup::standins::RunStandin("WinRAR", argc, argv, backup::standins::WinRarWork);
}
