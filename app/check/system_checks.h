#pragma once

#include <utility>

#include "app/check/preflight.h"
#include "distribution/destination.h"
#include "platform/platform.h"

namespace backup {

// The checks as the program runs them, on the given platform.
class SystemChecks final : public PreflightChecks {
 public:
  SystemChecks(Platform& platform, CheckEndpoints endpoints)
      : platform_(platform), endpoints_(std::move(endpoints)) {}

  Findings SettingsFiles() override;
  Findings SqlServer(const SettingsStore& settings) override;
  Findings Folders(const SettingsStore& settings) override;
  Findings Check(const Destination& destination, const SettingsStore& settings,
                 bool sendTest) override;
  std::string Reached(const Destination& destination, const SettingsStore& settings) override;

 private:
  Platform& platform_;
  CheckEndpoints endpoints_;
};

}  // namespace backup
