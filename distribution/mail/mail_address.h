#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backup {

// The address of one mailbox as a mail client reads it: the part inside
// "<" and ">" for "Name <address>" (the name may be a quoted string, with
// "\" escapes), else the whole text; surrounding white space and comments in
// parentheses do not count. Nothing when no usable address remains: an
// address is "local@domain", neither part empty, and holds no white space,
// no control character and no "<" or ">", which could end an SMTP command
// early. (A bare name would only make the server refuse the whole message.)
std::optional<std::string> MailboxAddress(std::string_view mailbox);

// The addresses of a To line, in order: mailboxes separated by "," or ";"
// (a separator inside a quoted name, a comment or "<...>" does not count).
// Mailboxes without a usable address are left out.
std::vector<std::string> RecipientAddresses(std::string_view toLine);

}  // namespace backup
