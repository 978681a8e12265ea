#include "tests/standins/curl_standin.h"
#include "tests/standins/standin_main.h"

BACKUP_STANDIN_MAIN("curl", backup::standins::CurlWork)
