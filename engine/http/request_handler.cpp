/*
 * Decides the reply to one request. It parses the text, then runs the host, replay, token,
 * database and file-name checks in that order. If all pass, it builds either an embed page around
 * the named file or the stored file's item bytes; HTML is first passed through include-tag
 * processing. Stored items are blocks whose 8-byte header holds the block's total length at bytes
 * 4..7, and ItemSize and ItemBytes find the payload from it. The replay list persists across
 * calls, so a request's outcome depends on which document paths came before it, and any failed
 * check returns the fixed refusal.
 */
#include "engine/http/request_handler.h"

#include <algorithm>
#include <cstring>

#include <nettle/memops.h>

#include "engine/http/embed_page.h"
#include "engine/http/include_tags.h"
#include "engine/http/request.h"

namespace qelix::http {

namespace {

constexpr std::string_view kEmbedSuffix = ".embed";
// Size of the stored block header in front of the item bytes; also the body offset when the stored
// block is sent without copying.
constexpr size_t kItemHeader = 8;
// Number of leading query characters dropped before the embed attributes are parsed: for the query
// "1234567type='x'", parsing starts at "type".
constexpr size_t kQuerySkip = 7;

// Sets `refused` so callers can tell a refusal apart without comparing bytes; the header alone is
// the whole reply.
Reply Refuse() {
  Reply r;
  r.header = std::string(kRefusal);
  r.refused = true;
  return r;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Bytes are cast to unsigned char before tolower, because passing a negative char, such as a
// Windows-1251 letter, to tolower is undefined.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The item bytes of a block: after the header, up to the header's total.
size_t ItemSize(const std::vector<uint8_t>& block) {
  // Blocks shorter than the header have no item.
  if (block.size() < kItemHeader) return 0;
  uint32_t total = 0;
  // The length is copied in host byte order.
  std::memcpy(&total, block.data() + 4, 4);
  // The total is clamped to [8, block size]. For a 12-byte block, a total of 12 gives 4 item
  // bytes, a total of 5 gives 0, and a total of 100 gives 4.
  const size_t end = std::min<size_t>(std::max<size_t>(total, kItemHeader), block.size());
  return end - kItemHeader;
}

std::string_view ItemBytes(const std::vector<uint8_t>& block) {
  if (block.size() < kItemHeader) return {};
  return {reinterpret_cast<const char*>(block.data()) + kItemHeader, ItemSize(block)};
}

// Requires a nonempty server secret and an offered value of equal length, so an empty cookie
// exempts nothing. The final comparison does not stop at the first differing byte.
bool SameSecret(const std::optional<std::string>& offered, const std::string& secret) {
  return offered && !secret.empty() && offered->size() == secret.size() &&
         memeql_sec(offered->data(), secret.data(), secret.size());
}

std::vector<uint8_t> BytesOf(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return std::vector<uint8_t>(p, p + text.size());
}

}  // namespace

// `source` is held by reference and must outlive the handler.
RequestHandler::RequestHandler(DocumentSource& source, TokenKeys keys, std::string cookie)
    : source_(source), keys_(std::move(keys)), cookie_(std::move(cookie)) {}

Reply RequestHandler::Handle(std::string_view requestText, const std::string& localAddress,
                             uint16_t localPort, uint32_t now) {
  const Request request = ParseRequest(requestText);
  // A page of another site that a rebound name brings here names itself.
  if (request.host && !HostAllowed(*request.host, localAddress, localPort)) return Refuse();
  const bool document = IsDocumentType(request.path);
  if (document) {
    // The whole decoded path, token included, is the replay key. The same file under a new token
    // is a new entry, and a path is recorded here even if a later check refuses it.
    if (std::find(replay_.begin(), replay_.end(), request.path) != replay_.end()) return Refuse();
    // Once the list holds more than 10 entries, the three oldest go before the push. Eleven pushes
    // leave 11 entries, and the twelfth trims them to 8 and then adds itself, giving 9.
    if (replay_.size() > kReplayListLimit) replay_.erase(replay_.begin(), replay_.begin() + 3);
    replay_.push_back(request.path);
  }
  const PathParts parts = SplitPath(request.path);
  // The cookie can only waive the token for non-documents; documents always need a valid token.
  const bool exempt = !document && SameSecret(request.cookie, cookie_);
  // The token is checked against the file name alone, with `now` as the current tick.
  if (!exempt && !TokenValid(parts.token, parts.fileName, now, keys_)) return Refuse();
  if (parts.database.empty() || parts.fileName.find('.') == std::string::npos ||
      !FileNameServable(parts.fileName) || !source_.HasStorage(parts.database))
    return Refuse();

  Reply reply;
  std::string contentType;
  // A name ending in ".embed" asks for a small HTML page that embeds the file named by the rest.
  if (EndsWith(parts.fileName, kEmbedSuffix)) {
    const std::string target = parts.fileName.substr(0, parts.fileName.size() - kEmbedSuffix.size());
    // The target must pass the same name rules and exist, though it is not read here.
    if (!FileNameServable(target) || !source_.FileExists(parts.database, target)) return Refuse();
    std::optional<std::string> attributes(kDefaultEmbedAttributes);
    // Without a query the default attributes stay. A query of 7 characters or fewer is parsed as
    // empty.
    if (request.hasQuery)
      attributes = EmbedAttributes(request.query.size() > kQuerySkip
                                       ? std::string_view(request.query).substr(kQuerySkip)
                                       : std::string_view());
    // Attribute text that EmbedAttributes rejects refuses the request.
    if (!attributes) return Refuse();
    // The embed source is the request's own path minus ".embed", so it carries the same database
    // and token.
    const std::string src = request.path.substr(0, request.path.size() - kEmbedSuffix.size());
    reply.data = BytesOf(EmbedPage(*attributes, localAddress, localPort, src));
    reply.bodySize = reply.data.size();
    contentType = "text/html";
  } else {
    // Read before any type check; a missing file refuses.
    std::optional<std::vector<uint8_t>> block = source_.ReadFile(parts.database, parts.fileName);
    if (!block) return Refuse();
    const std::string_view item = ItemBytes(*block);
    contentType = ContentTypeFor(parts.fileName);
    const std::string_view ext = Extension(parts.fileName);
    std::optional<std::string> processed;
    // Only ".htm" and ".html" names, in any case, go through include processing.
    if (EqualsIgnoringCase(ext, ".htm") || EqualsIgnoringCase(ext, ".html")) {
      // Included names are read from the same database, and only their item bytes are inserted. A
      // file that cannot be read is passed on as no content.
      processed = ProcessIncludeTags(item, parts.fileName, [&](const std::string& name) {
        std::optional<std::string> content;
        if (auto included = source_.ReadFile(parts.database, name))
          content = std::string(ItemBytes(*included));
        return content;
      });
    }
    // A processed page is copied into `data`. With no result, the stored block is sent as it is.
    if (processed) {
      reply.data = BytesOf(*processed);
      reply.bodySize = reply.data.size();
    } else {
      reply.bodySize = item.size();
      // An empty item keeps the offset at 0, so body() never points past a block shorter than the
      // header.
      reply.bodyOffset = item.empty() ? 0 : kItemHeader;
      reply.data = std::move(*block);
    }
  }
  // The header is built last because it needs the final body length.
  reply.header = SuccessHeader(contentType, reply.bodySize, request.keepAlive, cookie_);
  return reply;
}

}  // namespace qelix::http
