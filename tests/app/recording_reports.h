#pragma once

#include <string>
#include <vector>

#include "app/run_reports.h"

namespace backup::testing {

// Reports that write one line for each that they send into `lines`: a
// journal of the test's (the fake platform's, where the lines stand beside
// the stages and the message), or their own `sent`. The texts of the
// alerts are kept in order.
class RecordingReports : public RunReports {
 public:
  RecordingReports() : lines_(sent) {}
  explicit RecordingReports(std::vector<std::string>& journal) : lines_(journal) {}
  RecordingReports(const RecordingReports&) = delete;
  RecordingReports& operator=(const RecordingReports&) = delete;

  void SendTelegramAlert(const TelegramChat& chat, const std::string& text) noexcept override {
    lines_.push_back("TelegramAlert " + chat.token + " " + chat.chatId);
    texts.push_back(text);
  }
  void SendMailAlert(const MailAccount& account, const std::string& subject,
                     const std::string& text) noexcept override {
    lines_.push_back("MailAlert " + subject + " to " + account.to);
    texts.push_back(text);
  }
  void RequestHeartbeat(const std::string& url) noexcept override {
    lines_.push_back("Heartbeat " + url);
  }

  std::vector<std::string> sent;
  std::vector<std::string> texts;

 private:
  std::vector<std::string>& lines_;
};

}  // namespace backup::testing
