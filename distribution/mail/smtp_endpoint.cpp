#include "distribution/mail/smtp_endpoint.h"

#include <algorithm>

namespace backup {

SmtpLimits SmtpLimits::WaitingAtMost(long seconds) const {
  if (seconds <= 0) return *this;
  SmtpLimits capped = *this;
  capped.connectSeconds = std::min(connectSeconds, seconds);
  capped.responseSeconds = std::min(responseSeconds, seconds);
  capped.lowSpeedSeconds = std::min(lowSpeedSeconds, seconds);
  return capped;
}

}  // namespace backup
