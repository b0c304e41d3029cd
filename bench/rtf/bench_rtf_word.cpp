// Builds an RTF file and a Word file of about 100 MB from the reader
// fixtures (their bodies repeated), extracts their text with our readers
// and with the peer programs on the same files, and prints MB/s and the
// ratio. The files go to $TMPDIR and are removed afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/draxil/reader_host.h"
#include "retrieval/rtf/rtf_reader.h"
#include "retrieval/word/tests/doc_builder.h"
#include "retrieval/word/word_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileHost : public qelix::draxil::ReaderHost {
 public:
  explicit FileHost(std::string path) : path_(std::move(path)) {}
  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return false;
    size_t n = std::fread(buffer, 1, capacity, f);
    std::fclose(f);
    return n == capacity;
  }
  bool CanStorePictures() const override { return false; }
  bool StorePicture(std::span<const uint8_t>, bool) override { return false; }

 private:
  std::string path_;
};

double Seconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Our reader over the file; returns seconds and the text length.
std::pair<double, size_t> RunOurs(qelix::draxil::ReaderFunction reader, const fs::path& file) {
  size_t size = fs::file_size(file);
  std::vector<char> buffer(size + 1, 0);
  auto request = std::make_unique<qelix::draxil::RetrievalRequest>();
  *request = {};
  std::strncpy(request->path, file.c_str(), sizeof request->path - 1);
  request->size = static_cast<uint32_t>(size);
  request->buffer = buffer.data();
  FileHost host(file.string());
  int result = -1;
  double seconds = Seconds([&] { result = reader(*request, host); });
  if (result != 0) std::fprintf(stderr, "reader failed with %d\n", result);
  return {seconds, std::strlen(buffer.data())};
}

void Compare(const char* what, qelix::draxil::ReaderFunction reader, const fs::path& file,
             const std::vector<std::string>& peers) {
  double mb = fs::file_size(file) / 1e6;
  auto [ours, textLength] = RunOurs(reader, file);
  std::printf("%-5s %7.1f MB  ours      %7.2f s %8.1f MB/s  (%zu bytes of text)\n", what, mb, ours, mb / ours,
              textLength);
  for (const std::string& peer : peers) {
    std::string name = peer.substr(0, peer.find(' '));
    if (std::system(("command -v " + name + " >/dev/null").c_str()) != 0) {
      std::printf("%-5s %7.1f MB  %-9s not installed\n", what, mb, name.c_str());
      continue;
    }
    std::string command = peer + " '" + file.string() + "' >/dev/null 2>&1";
    double theirs = Seconds([&] { std::system(command.c_str()); });
    std::printf("%-5s %7.1f MB  %-9s %7.2f s %8.1f MB/s  ours is %.1fx as fast\n", what, mb, name.c_str(), theirs,
                mb / theirs, theirs / ours);
  }
}

// The fixture's body (inside the outermost group, after the font and
// style tables) repeated until the file has `bytes` bytes.
void WriteLargeRtf(const fs::path& out, size_t bytes) {
  std::string fixture = ReadFile(fs::path(QELIX_SOURCE_ROOT) / "retrieval/rtf/tests/data/mixed.rtf");
  size_t bodyStart = fixture.find("\\pard");
  size_t bodyEnd = fixture.rfind('}');
  std::string head = fixture.substr(0, bodyStart);
  std::string body = fixture.substr(bodyStart, bodyEnd - bodyStart);
  std::ofstream file(out, std::ios::binary);
  file << head;
  for (size_t written = head.size(); written < bytes; written += body.size()) file << body;
  file << "}\n";
}

// A Word document whose text repeats the paragraphs, a table row and a
// hyperlink field of the fixture.
void WriteLargeDoc(const fs::path& out, size_t bytes) {
  const std::u16string unit =
      u"Hello world, this is the QELIX reader fixture.\r"
      u"Привет, мир! Русский текст с буквами ёлка и щука.\r"
      u"alpha\x07бета\x07gamma\x07\x07"
      u"See \x13 HYPERLINK \"http://example.org/\" \x14the example site\x15 for more.\r"
      u"Последний абзац документа.\r";
  qelix::testing::DocSpec layout;
  layout.pieces.push_back({});
  while (layout.pieces[0].text.size() * 2 < bytes) layout.pieces[0].text += unit;
  if (!qelix::testing::WriteDoc(out.string(), layout)) std::fprintf(stderr, "cannot write %s\n", out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const char* tmp = std::getenv("TMPDIR");
  fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("qelix-bench-rtf-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::path rtf = folder / "large.rtf";
  fs::path doc = folder / "large.doc";
  WriteLargeRtf(rtf, megabytes * 1000 * 1000);
  WriteLargeDoc(doc, megabytes * 1000 * 1000);

  Compare("rtf", qelix::rtf::ReadRtf, rtf, {"unrtf --nopict --text"});
  Compare("doc", qelix::word::ReadWord, doc, {"antiword -m cp1251.txt", "catdoc -d cp1251"});
  if (!std::getenv("QELIX_BENCH_KEEP")) fs::remove_all(folder);
  return 0;
}
