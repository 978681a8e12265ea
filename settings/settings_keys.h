#pragma once

#include <string_view>

namespace backup {

// Every key that some part of the program reads; a line with any other key
// has no effect. A key that a stage starts to read belongs here.
inline constexpr std::string_view kSettingsKeys[] = {
    "LocalBackupDir", "Database",    "Server",       "UseWindowsAuth", "User",
    "Password",       "password",    "zippassword",  "networkcopy",    "NetworkPath",
    "gmailbackup",    "GmailUser",   "GmailTo",      "GmailAppPass",   "telegrambackup",
    "TgChatId",       "TgBotToken",  "verifybackup", "alertonfailure", "HeartbeatUrl",
    "s3upload",       "S3Endpoint",  "S3Region",     "S3Bucket",       "S3Prefix",
    "S3AccessKey",    "S3SecretKey", "S3PathStyle",  "S3LockDays",     "azureupload",
    "AzureSasUrl",    "builtinzip"};

// The keys read as switches (IsFlagOn): on only for "Y" or "y".
inline constexpr std::string_view kFlagKeys[] = {
    "password",       "networkcopy", "gmailbackup", "telegrambackup", "verifybackup",
    "alertonfailure", "s3upload",    "S3PathStyle", "azureupload",    "builtinzip"};

}  // namespace backup
