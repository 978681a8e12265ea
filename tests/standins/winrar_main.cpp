#include "tests/standins/standin_main.h"
#include "tests/standins/winrar_standin.h"

BACKUP_STANDIN_MAIN("WinRAR", backup::standins::WinRarWork)
