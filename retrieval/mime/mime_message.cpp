#include "retrieval/mime/mime_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "common/draxil/text_rules.h"
#include "common/text/text.h"
#include "retrieval/mime/gmime_setup.h"

namespace qelix::mime {
namespace {

std::string DecodedBody(GMimePart* part) {
  std::string body;
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return body;
  GMimeStream* sink = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, sink);  // a broken body gives what decodes
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
  if (bytes != nullptr && bytes->len > 0) body.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(sink);
  return body;
}

// `bytes` in the part's declared charset as Windows-1251, through UTF-8 so
// that every charset the converter knows is accepted. A byte sequence that
// is invalid in the charset, or a character Windows-1251 lacks, becomes "?".
// nullopt when the part declares no charset or one the converter does not know.
std::optional<std::string> DeclaredCharsetTo1251(GMimePart* part, const std::string& bytes) {
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  if (charset == nullptr || *charset == '\0') return std::nullopt;
  iconv_t converter = ConverterToUtf8(charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string utf8;
  char chunk[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  bool flushing = false;  // all input taken; the converter's shift state is written out
  while (true) {
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    const size_t done = flushing ? g_mime_iconv(converter, nullptr, nullptr, &out, &outLeft)
                                 : g_mime_iconv(converter, &in, &inLeft, &out, &outLeft);
    const int error = done == static_cast<size_t>(-1) ? errno : 0;
    utf8.append(chunk, out - chunk);
    if (error == E2BIG) continue;
    if (!flushing && inLeft > 0 && (error == EILSEQ || error == EINVAL)) {
      utf8 += '?';  // an invalid or cut-off sequence: its first byte is skipped
      ++in;
      --inLeft;
      continue;
    }
    if (error != 0 || flushing) break;
    if (inLeft == 0) flushing = true;
  }
  return text::Utf8ToCp1251(utf8);
}

bool IsText(GMimePart* part, const char* subtype) {
  GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
  return type != nullptr && g_mime_content_type_is_type(type, "text", subtype);
}

bool IsAttachment(GMimePart* part) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(GMIME_OBJECT(part));
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

GMimePart* FindLetterPart(const std::vector<GMimePart*>& leaves) {
  GMimePart* html = nullptr;
  for (GMimePart* part : leaves) {
    if (IsAttachment(part)) continue;
    if (IsText(part, "plain")) return part;
    if (html == nullptr && IsText(part, "html")) html = part;
  }
  return html;
}

MimeMessage::TextPart MakeTextPart(GMimePart* part) {
  const char* location = g_mime_part_get_content_location(part);
  MimeMessage::TextPart text{DecodedBody(part), IsText(part, "plain"), location ? location : ""};
  std::optional<std::string> converted = DeclaredCharsetTo1251(part, text.body);
  if (converted) text.body = std::move(*converted);
  text.body.resize(strnlen(text.body.data(), text.body.size()));
  if (!converted) text.body.resize(draxil::Utf8TextToWindows1251(text.body.data(), text.body.size()));
  return text;
}

// The parser compares every line that starts with "--" with the boundary of
// every open multipart, so deeply nested multiparts around many such lines
// cost their product. Messages whose worst case passes this budget (about a
// second) are refused before parsing; real mail stays far below it.
constexpr uint64_t kMaxBoundaryChecks = 50'000'000;

bool BoundaryWorkIsBounded(std::string_view bytes) {
  uint64_t dashLines = bytes.starts_with("--") ? 1 : 0;
  for (size_t at = bytes.find("\n--"); at != std::string_view::npos; at = bytes.find("\n--", at + 3)) ++dashLines;
  // Each "multipart/" takes ten bytes: most messages pass without counting them.
  if (dashLines * (bytes.size() / 10) <= kMaxBoundaryChecks) return true;
  uint64_t multiparts = 0;
  for (size_t at = bytes.find_first_of("mM"); at != std::string_view::npos; at = bytes.find_first_of("mM", at + 1)) {
    if (text::EqualsIgnoreCase1251(bytes.substr(at, 10), "multipart/")) ++multiparts;
  }
  return dashLines * multiparts <= kMaxBoundaryChecks;
}

bool IsFieldNameByte(char c) { return c > ' ' && c < 0x7F && c != ':'; }

// The top level's own fields (everything but Content-*) go to the message
// object, which no reader looks at, and cost the parser several
// allocations each. When the header is plainly well-formed (field lines
// "Name:" and continuation lines up to an empty line), the bytes the parser
// gets are the Content- fields as they stand followed by the empty line and
// the body: its parts come out the same. False otherwise; then the message
// is parsed whole.
bool KeepContentFields(std::string_view bytes, GByteArray* out) {
  size_t pos = 0;
  bool keep = false;  // the field the current line belongs to is kept
  while (true) {
    const size_t lineEnd = bytes.find('\n', pos);
    if (lineEnd == std::string_view::npos) return false;
    std::string_view line = bytes.substr(pos, lineEnd - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      if (pos == 0) return false;
    } else {
      size_t name = 0;
      while (name < line.size() && IsFieldNameByte(line[name])) ++name;
      if (name == 0 || name == line.size() || line[name] != ':') return false;
      keep = text::EqualsIgnoreCase1251(line.substr(0, std::min<size_t>(name, 8)), "Content-");
    }
    if (keep) g_byte_array_append(out, reinterpret_cast<const guint8*>(bytes.data() + pos), lineEnd + 1 - pos);
    pos = lineEnd + 1;
  }
  g_byte_array_append(out, reinterpret_cast<const guint8*>(bytes.data() + pos), bytes.size() - pos);
  return true;
}

// A memory stream over `bytes`, without the top level's own fields when
// they can be dropped safely (see above; `*contentOnly` says which).
GMimeStream* MessageStream(std::string_view bytes, bool* contentOnly) {
  GByteArray* content = g_byte_array_sized_new(static_cast<guint>(bytes.size()));
  *contentOnly = KeepContentFields(bytes, content);
  if (!*contentOnly) {
    g_byte_array_set_size(content, 0);
    g_byte_array_append(content, reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
  }
  return g_mime_stream_mem_new_with_byte_array(content);
}

}  // namespace

struct MimeMessage::Impl {
  GObject* owner = nullptr;        // the parsed message or body part
  GMimeObject* root = nullptr;     // the message's body part
  std::vector<GMimePart*> leaves;  // depth-first, owned by `owner`
  // Leaf parts and attached messages that carry a file name, in part order.
  std::vector<std::pair<GMimeObject*, std::string>> named;
  std::unordered_map<std::string, GMimePart*> byLocation;  // lower-case location, first part
  std::unordered_map<GMimePart*, std::string> decoded;     // bodies decoded so far

  ~Impl() {
    if (owner != nullptr) g_object_unref(owner);
  }

  // Collects the leaf parts without recursion, so deep nesting costs heap,
  // not stack.
  void CollectLeaves() {
    std::vector<std::pair<GMimeObject*, int>> stack;
    if (root == nullptr) return;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [object, next] = stack.back();
      if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        if (next < g_mime_multipart_get_count(multipart)) {
          GMimeObject* child = g_mime_multipart_get_part(multipart, next++);
          stack.emplace_back(child, 0);
          continue;
        }
      } else if (GMIME_IS_PART(object)) {
        GMimePart* part = GMIME_PART(object);
        leaves.push_back(part);
        if (const char* location = g_mime_part_get_content_location(part)) {
          byLocation.emplace(text::ToLower1251(location), part);
        }
        AddName(object, g_mime_part_get_filename(part));
      } else if (GMIME_IS_MESSAGE_PART(object)) {
        AddName(object, g_mime_object_get_content_disposition_parameter(object, "filename"));
      }
      stack.pop_back();
    }
  }

  void AddName(GMimeObject* object, const char* utf8) {
    if (utf8 != nullptr && *utf8 != '\0') named.emplace_back(object, text::Utf8ToCp1251(utf8));
  }
};

MimeMessage::MimeMessage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MimeMessage::~MimeMessage() = default;

std::unique_ptr<MimeMessage> MimeMessage::Parse(std::string_view bytes) {
  if (!BoundaryWorkIsBounded(bytes)) return nullptr;
  InitGMime();
  // One parser per thread: making one allocates its scan buffers anew.
  thread_local struct Parser {
    GMimeParser* parser = g_mime_parser_new();
    ~Parser() { g_object_unref(parser); }
  } reused;
  bool contentOnly = false;
  GMimeStream* stream = MessageStream(bytes, &contentOnly);
  g_mime_parser_init_with_stream(reused.parser, stream);
  g_object_unref(stream);
  auto impl = std::make_unique<Impl>();
  // Without the top level's own fields only the body part is built: the
  // message object around it would hold nothing. A whole message may start
  // with an mbox "From " line, which only the message parser passes over.
  if (contentOnly) {
    impl->root = g_mime_parser_construct_part(reused.parser, nullptr);
    impl->owner = G_OBJECT(impl->root);
  } else if (GMimeMessage* message = g_mime_parser_construct_message(reused.parser, nullptr)) {
    impl->owner = G_OBJECT(message);
    impl->root = g_mime_message_get_mime_part(message);
  }
  if (impl->owner == nullptr) return nullptr;
  impl->CollectLeaves();
  return std::unique_ptr<MimeMessage>(new MimeMessage(std::move(impl)));
}

std::optional<MimeMessage::TextPart> MimeMessage::FindMainText() const {
  GMimePart* main = nullptr;
  for (GMimePart* part : impl_->leaves) {
    if (IsText(part, "html")) return MakeTextPart(part);
    if (IsText(part, "plain")) main = part;
  }
  if (main == nullptr) return std::nullopt;
  return MakeTextPart(main);
}

std::optional<MimeMessage::TextPart> MimeMessage::FindLetterText() const {
  GMimePart* part = FindLetterPart(impl_->leaves);
  if (part == nullptr) return std::nullopt;
  return MakeTextPart(part);
}

std::vector<std::string> MimeMessage::AttachmentNames() const {
  const GMimeObject* body = GMIME_OBJECT(FindLetterPart(impl_->leaves));
  std::vector<std::string> names;
  for (const auto& [object, name] : impl_->named) {
    if (object != body) names.push_back(name);
  }
  return names;
}

const std::string* MimeMessage::FindByLocation(const std::vector<std::string>& locations) const {
  for (const std::string& wanted : locations) {
    const auto found = impl_->byLocation.find(text::ToLower1251(wanted));
    if (found == impl_->byLocation.end()) continue;
    auto [body, added] = impl_->decoded.try_emplace(found->second);
    if (added) body->second = DecodedBody(found->second);
    return &body->second;
  }
  return nullptr;
}

}  // namespace qelix::mime
