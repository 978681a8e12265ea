#include "tests/standins/powershell_standin.h"
#include "tests/standins/standin_main.h"

BACKUP_STANDIN_MAIN("powershell", backup::standins::PowerShellWork)
