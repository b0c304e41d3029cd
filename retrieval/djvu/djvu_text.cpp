/*
 * Turns the DjVu container into paged text. ExtractDjvuText checks the magic and the top FORM,
 * then passes each DJVU page body to one PageWriter. The writer collects text up to capacity and
 * shares one decoding-work budget across all TXTz chunks of the file. A page's marker is appended
 * after the page whether or not text was found.
 */
#include "retrieval/djvu/djvu_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/text/text.h"
#include "retrieval/djvu/bzz_decoder.h"
#include "retrieval/djvu/iff.h"

namespace qelix::djvu {
namespace {

constexpr std::string_view kMagic = "AT&T";
constexpr size_t kLengthPrefix = 3;
constexpr size_t kMaxUtf8PerChar = 4;
// Decoding work allowed for a whole file: far above what text layers need
// (they compress a few times at most), low enough that a hostile file
// cannot keep the reader busy for long.
constexpr size_t kBaseWork = 16u << 20;
// Example: a 1 MiB file may decode 16 MiB + 32 MiB = 48 MiB of BZZ blocks in total.
constexpr size_t kWorkPerFileByte = 32;

class PageWriter {
 public:
  PageWriter(size_t capacity, size_t workBudget) : capacity_(capacity), workLeft_(workBudget) {}

  void AddPage(std::span<const uint8_t> pageBody);
  bool full() const { return out_.size() >= capacity_; }
  std::string Take() { return std::move(out_); }

 private:
  void AddText(std::span<const uint8_t> layer);
  // Appending is cut to the space left, so out_ never grows past capacity_.
  void Append(std::string_view bytes) { out_.append(bytes.substr(0, capacity_ - out_.size())); }

  size_t capacity_;
  size_t workLeft_;
  int pageNumber_ = 0;
  std::string out_;
};

void PageWriter::AddPage(std::span<const uint8_t> pageBody) {
  IffReader chunks(pageBody);
  // Only the first text chunk of a page is read. Once the output is full, chunks are no longer
  // examined.
  for (IffChunk chunk; !full() && chunks.Next(chunk);) {
    if (chunk.id == "TXTa") {
      AddText(chunk.data);
      break;
    }
    if (chunk.id == "TXTz") {
      // More UTF-8 than this cannot fit in the space that is left.
      BzzLimits limits;
      // A Windows-1251 byte comes from at most 4 UTF-8 bytes, plus one character of slack.
      // Example: 10 bytes left gives 3 + 10 * 4 + 4 = 47. 0xFFFFFF is the largest 24-bit length.
      limits.output = kLengthPrefix + std::min<size_t>(0xFFFFFF, (capacity_ - out_.size()) * kMaxUtf8PerChar + kMaxUtf8PerChar);
      limits.work = workLeft_;
      BzzResult decoded = DecodeBzz(chunk.data, limits);
      // What a failed or over-budget stream used is deducted as well, so later pages get less.
      workLeft_ -= decoded.work;
      if (decoded.status == BzzStatus::kOk) AddText(decoded.data);
      break;
    }
  }
  char marker[32];
  // %04X gives at least four hex digits, so the marker is 14 bytes up to page 0xFFFF.
  int n = std::snprintf(marker, sizeof marker, "   PG'R%04X   ", pageNumber_++);
  Append(std::string_view(marker, static_cast<size_t>(n)));
}

void PageWriter::AddText(std::span<const uint8_t> layer) {
  if (layer.size() < kLengthPrefix) return;
  size_t length = static_cast<size_t>(layer[0]) << 16 | static_cast<size_t>(layer[1]) << 8 | layer[2];
  // The stated length is clipped to the bytes present and to what can still fit after conversion.
  length = std::min({length, layer.size() - kLengthPrefix, (capacity_ - out_.size()) * kMaxUtf8PerChar + kMaxUtf8PerChar});
  std::string text = text::Utf8ToCp1251(std::string_view(reinterpret_cast<const char*>(layer.data()) + kLengthPrefix, length));
  // NUL bytes become blanks so the text is not cut short when read as a C string.
  std::replace(text.begin(), text.end(), '\0', ' ');
  Append(text);
}

}  // namespace

std::optional<std::string> ExtractDjvuText(std::span<const uint8_t> file, size_t capacity) {
  if (file.size() < kMagic.size() || std::memcmp(file.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  IffReader top(file.subspan(kMagic.size()));
  IffChunk form;
  if (!top.Next(form) || form.id != "FORM") return std::nullopt;

  PageWriter writer(capacity, kBaseWork + kWorkPerFileByte * file.size());
  if (form.IsForm("DJVU")) {
    writer.AddPage(form.FormBody());
  } else if (form.IsForm("DJVM")) {
    IffReader chunks(form.FormBody());
    // Stops at the first chunk once the output is full; chunks that are not DJVU forms are
    // skipped.
    for (IffChunk chunk; !writer.full() && chunks.Next(chunk);)
      if (chunk.IsForm("DJVU")) writer.AddPage(chunk.FormBody());
  }
  return writer.Take();
}

}  // namespace qelix::djvu
