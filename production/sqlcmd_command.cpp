#include "production/sqlcmd_command.h"

namespace backup {

Command SqlcmdCommand(const SettingsStore& settings, const std::string& statement,
                      const std::vector<std::string>& outputOptions) {
  Command command;
  command.program = "sqlcmd";
  command.arguments = {"-S", settings.Item("Server")};
  if (UsesWindowsAuthentication(settings)) {
    command.arguments.push_back("-E");
  } else {
    command.arguments.push_back("-U");
    command.arguments.push_back(settings.Item("User"));
    // The password reaches sqlcmd only through its environment: on the
    // command line every user of the machine could read it. It is set even
    // when empty, since sqlcmd would otherwise ask for one on the console.
    command.extraEnvironment.emplace_back("SQLCMDPASSWORD", settings.Item("Password"));
  }
  // -b: an SQL error ends sqlcmd with a non-zero status. -x: "$(" in a name
  // or path is text, not a scripting variable.
  command.arguments.push_back("-b");
  command.arguments.push_back("-x");
  command.arguments.insert(command.arguments.end(), outputOptions.begin(), outputOptions.end());
  command.arguments.push_back("-Q");
  command.arguments.push_back(statement);
  return command;
}

}  // namespace backup
