#pragma once

#include <string>
#include <string_view>

namespace backup {

// A T-SQL bracket-delimited identifier: "[" + name + "]" with every "]"
// doubled, so the server sees exactly `name`.
std::string QuoteSqlIdentifier(std::string_view name);

// A T-SQL string literal: "'" + text + "'" with every "'" doubled.
std::string QuoteSqlString(std::string_view text);

// A PowerShell single-quoted string. PowerShell takes U+2018, U+2019, U+201A
// and U+201B for single quotes as well as "'", so every one of the five is
// doubled; nothing inside is expanded.
std::string QuotePowerShellString(std::string_view text);

}  // namespace backup
