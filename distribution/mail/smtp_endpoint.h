#pragma once

#include <string>

namespace backup {

// Time limits of one submission, so that an unattended run never waits on a
// dead or stalled server, while a large archive on a slow line still gets
// through. The defaults are the shipped limits.
struct SmtpLimits {
  // Reaching the server and the TLS handshake take a second or two even on a
  // poor line; half a minute allows for lost packets and a busy server.
  long connectSeconds = 30;
  // The longest wait for any one reply. Replies normally come within a
  // second; the slowest, after the end of the data, comes once the server has
  // taken in and checked the whole message, which for a large attachment can
  // take a while (RFC 5321 suggests minutes, not seconds).
  long responseSeconds = 120;
  // A send that moves fewer than lowSpeedBytesPerSecond on average over
  // lowSpeedSeconds has stalled (a connection that died without closing
  // sends nothing at all); any line that moves data at all stays above this.
  long lowSpeedBytesPerSecond = 1;
  long lowSpeedSeconds = 120;
  // The whole submission. The base64 of a 40 MiB archive is about 54 MiB:
  // within an hour at some 16 KiB/s (about 130 kbit/s), which even a weak
  // upstream line manages, and the nightly run still ends.
  long totalSeconds = 60 * 60;

  // These limits with each wait for a silent server (the connection, a
  // reply, a stalled transfer) cut to at most `seconds`; 0 leaves them. Test
  // builds use it so that a stalled server costs seconds, not minutes.
  SmtpLimits WaitingAtMost(long seconds) const;
};

// Where the mail is submitted, and how long it may take.
struct SmtpEndpoint {
  std::string url;     // "smtps://smtp.gmail.com:465": TLS from the first byte
  std::string caFile;  // the CA bundle to trust; empty: the system's trust store
  SmtpLimits limits;
};

}  // namespace backup
