// The mail store's log: which store was found and chosen, and every folder
// or message the walk skipped or cut. Lines "DD.MM.YYYY hh:mm:ss TEXT"
// (local time, UTF-8) are appended to QELIX_HOME/mail.log.
#pragma once

#include <string>
#include <string_view>

namespace qelix::mail {

std::string MailLogPath();

// Appends one line; `text` has no line break of its own.
void LogMail(std::string_view text);

}  // namespace qelix::mail
