/*
 * Runs stream bytes through poppler's filter chain. DecodeFilters puts the filter names and decode
 * parameters into a stream dictionary and wraps the data in an in-memory stream. It then lets
 * poppler stack its decoders on that stream and reads the output in chunks, up to a caller's
 * limit. DecodedSizeLimit derives such a limit from the stored length, and SilencePopplerErrors
 * mutes poppler's error output before any decoding.
 */
#include "retrieval/pdf/stream_decoder.h"

#include <algorithm>
#include <mutex>

#include "retrieval/pdf/poppler_includes.h"

namespace qelix::pdf {
namespace {

constexpr size_t kMaxDecodedSize = 15999999;

}  // namespace

void SilencePopplerErrors() {
  static std::once_flag once;
  // call_once installs the empty callback a single time, even when several threads start decoding
  // at once.
  std::call_once(once, [] { setErrorCallback([](ErrorCategory, Goffset, const char*) {}); });
}

size_t DecodedSizeLimit(size_t stored_length) {
  // Large lengths take the cap directly, so 1000 × length cannot overflow. For example, 100 stored
  // bytes allow 101 000 decoded bytes.
  if (stored_length >= kMaxDecodedSize / 1000) return kMaxDecodedSize;
  return std::min(kMaxDecodedSize, 1000 * stored_length + 1000);
}

std::string DecodeFilters(std::string_view data, const std::vector<std::string>& filters, size_t limit,
                          const Object* decode_parms) {
  // With no filters, poppler is not involved at all.
  if (filters.empty()) return std::string(data.substr(0, std::min(limit, data.size())));
  SilencePopplerErrors();

  Dict* dict = new Dict(static_cast<XRef*>(nullptr));
  if (filters.size() == 1) {
    dict->add("Filter", Object(objName, filters[0].c_str()));
  } else {
    Array* names = new Array(static_cast<XRef*>(nullptr));
    for (const std::string& name : filters) names->add(Object(objName, name.c_str()));
    dict->add("Filter", Object(names));
  }
  if (decode_parms && decode_parms->isArray() && filters.size() == 1 && decode_parms->arrayGetLength() >= 1) {
    // One filter with its parameters wrapped in an array, as some writers do.
    Object first = decode_parms->arrayGet(0);
    if (first.isDict()) dict->add("DecodeParms", std::move(first));
  } else if (decode_parms && (decode_parms->isDict() || decode_parms->isArray())) {
    dict->add("DecodeParms", decode_parms->copy());
  }
  Stream* base = new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), Object(dict));
  Object holder(base->addFilters(base->getDict()));  // owns the whole chain
  Stream* stream = holder.getStream();

  std::string out;
  // The buffer starts at 30 times the input size, at least 4096 bytes and never over the limit,
  // and it doubles as it fills.
  out.resize(std::min(limit, std::max<size_t>(30 * data.size(), 4096)));
  size_t used = 0;
  stream->reset();
  while (used < limit) {
    if (used == out.size()) out.resize(std::min(limit, out.size() * 2));
    // Each read asks for at most 1 MiB, so the count fits doGetChars's int parameter.
    size_t want = std::min<size_t>(out.size() - used, 1 << 20);
    int got = stream->doGetChars(static_cast<int>(want), reinterpret_cast<unsigned char*>(out.data() + used));
    // A count of zero or less ends reading, whether at the end of the data or at a decoder error.
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  stream->close();
  out.resize(used);
  return out;
}

}  // namespace qelix::pdf
