#include "tests/standins/sqlcmd_standin.h"
#include "tests/standins/standin_main.h"

BACKUP_STANDIN_MAIN("sqlcmd", backup::standins::SqlcmdWork)
