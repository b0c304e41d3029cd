/*
 * Decodes raw header values with GMime and turns its UTF-8 results into Windows-1251. Every entry
 * point makes sure GMime is initialised through HeaderOptions. The text and address paths first
 * open the charsets of the value's encoded words through KeepCharsetsOf.
 */
#include "retrieval/mime/header_text.h"

#include "common/text/text.h"
#include "retrieval/mime/gmime_setup.h"

namespace qelix::mime {
namespace {

// A null result from GMime becomes an empty string.
std::string From(const char* utf8) { return utf8 != nullptr ? text::Utf8ToCp1251(utf8) : std::string(); }

void AppendMailboxes(InternetAddressList* list, std::vector<Mailbox>& out, int depth) {
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      out.push_back({From(internet_address_get_name(address)),
                     From(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))});
    } else if (INTERNET_ADDRESS_IS_GROUP(address) && depth < 4) {
      AppendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out,
                      depth + 1);
    }
  }
}

}  // namespace

std::string DecodeHeaderText(std::string_view raw) {
  KeepCharsetsOf(raw);
  // Copied because GMime needs a NUL-terminated value, and a string_view need not end in one.
  const std::string value(raw);
  char* utf8 = g_mime_utils_header_decode_text(HeaderOptions(), value.c_str());
  std::string decoded = From(utf8);
  g_free(utf8);
  return decoded;
}

std::vector<Mailbox> ParseMailboxes(std::string_view raw) {
  std::vector<Mailbox> mailboxes;
  KeepCharsetsOf(raw);
  const std::string value(raw);
  InternetAddressList* list = internet_address_list_parse(HeaderOptions(), value.c_str());
  if (list == nullptr) return mailboxes;
  AppendMailboxes(list, mailboxes, 0);
  // The strings were already copied into `mailboxes`, so the list can be released here.
  g_object_unref(list);
  return mailboxes;
}

std::optional<int64_t> ParseDate(std::string_view raw) {
  HeaderOptions();  // GMime is initialised
  const std::string value(raw);
  GDateTime* date = g_mime_utils_header_decode_date(value.c_str());
  if (date == nullptr) return std::nullopt;
  const int64_t seconds = g_date_time_to_unix(date);
  g_date_time_unref(date);
  return seconds;
}

}  // namespace qelix::mime
