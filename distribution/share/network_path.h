#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace backup {

// Where the network copy of the archive file `fileName` ("Sales_Mon.zip")
// is written: "NetworkPath" and the name joined as they stand, so that
// "\\fs\backup\" gives "\\fs\backup\Sales_Mon.zip" and "\\fs\backup" gives
// "\\fs\backupSales_Mon.zip", beside that folder.
std::string NetworkCopyPath(std::string_view networkPath, std::string_view fileName);

// The folder that NetworkCopyPath writes into: the value up to and with
// its last separator ("\" or "/", both of which Windows reads as one);
// none when it has no separator, and so names no folder.
std::optional<std::string> NetworkCopyFolder(std::string_view networkPath);

}  // namespace backup
