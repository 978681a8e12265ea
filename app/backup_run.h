#pragma once

#include "app/backup_stages.h"
#include "app/run_reports.h"
#include "platform/platform.h"
#include "settings/settings_reader.h"

namespace backup {

// The program's one run: settings, names, local folder, dump, pause,
// compression, then the distribution stages whose flags are on. A copy of
// the archive that failed is never shown: the reports tell of it. Every
// failure that ends the run is shown with ShowCritical, its message followed
// by what is known of its cause and the failed tool's last output, after the
// reports the settings ask for (an alert, a heartbeat) have gone out. Returns the
// process exit status: 0 after a silent run, 1 after a failure message.
int RunBackup(Platform& platform, BackupStages& stages, RunReports& reports);

}  // namespace backup
