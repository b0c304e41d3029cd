// Files written here must read in another compound-file reader (olefile),
// and files written by other tools must read here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/cfb/cfb.h"
#include "common/cfb/tests/test_util.h"

namespace qelix::cfb {
namespace {

using testing::Pattern;
using testing::TempDir;

// path -> (size, crc32)
using Manifest = std::map<std::string, std::pair<uint64_t, uint32_t>>;

// Parses lines of path, size and CRC separated by tabs, the format kListScript prints; lines
// without two tabs, such as a FAILED line, are skipped, and a repeated path keeps its last values.
Manifest ParseManifest(const std::string& text) {
  Manifest m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t t1 = line.find('\t');
    const size_t t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    m[line.substr(0, t1)] = {std::stoull(line.substr(t1 + 1, t2 - t1 - 1)),
                             static_cast<uint32_t>(std::stoul(line.substr(t2 + 1)))};
  }
  return m;
}

// Every stream below `storage`, as paths from the root.
void Collect(CompoundFile& f, EntryId storage, const std::string& prefix, Manifest* out) {
  auto children = f.List(storage);
  ASSERT_TRUE(children.ok()) << ErrorText(children.error());
  for (const EntryInfo& e : *children) {
    // Paths join storage names with '/', as the Python script joins olefile's path lists, so both
    // manifests use the same keys.
    const std::string path = prefix + NameToUtf8(e.name);
    if (e.kind == EntryKind::kStorage) {
      Collect(f, e.id, path + "/", out);
      continue;
    }
    auto bytes = ReadAll(f, e.id);
    // An ASSERT returns only from this call; the caller's comparison then reports the streams left
    // out.
    ASSERT_TRUE(bytes.ok()) << path << ": " << ErrorText(bytes.error());
    (*out)[path] = {bytes->size(), testing::Crc32(bytes->data(), bytes->size())};
  }
}

// Runs a Python script with olefile; empty when no interpreter has olefile.
class Olefile {
 public:
  Olefile() {
    // The absolute interpreter path is tried before the one found on PATH; the first that can
    // import olefile is kept, and the probe's output is discarded.
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
      const std::string probe = std::string(candidate) + " -c 'import olefile' >/dev/null 2>&1";
      if (std::system(probe.c_str()) == 0) {
        python_ = candidate;
        break;
      }
    }
  }
  bool available() const { return !python_.empty(); }

  // Runs `script` with `args`; returns its standard output, or "FAILED" and
  // the error output when it exits with an error.
  std::string Run(const TempDir& dir, const std::string& script, const std::string& args) {
    // The script and both output files sit in `dir` under fixed names, so each run overwrites the
    // previous run's files.
    const std::string py = dir.File("script.py"), out = dir.File("out.txt"), err = dir.File("err.txt");
    std::ofstream(py) << script;
    const std::string cmd = python_ + " " + py + " " + args + " >" + out + " 2>" + err;
    const int rc = std::system(cmd.c_str());
    std::ifstream o(out), e(err);
    std::stringstream text;
    // Any nonzero status from std::system, including a shell that could not run the command, gives
    // FAILED followed by whatever went to standard error.
    if (rc != 0) text << "FAILED\n" << e.rdbuf();
    else text << o.rdbuf();
    return text.str();
  }

 private:
  std::string python_;
};

// Lists every stream strictly: any defect olefile notices is an error.
const char kListScript[] = R"(import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for path in ole.listdir(streams=True, storages=False):
    data = ole.openstream(path).read()
    print("%s\t%d\t%d" % ("/".join(path), len(data), zlib.crc32(data)))
)";

// Builds the expected manifest as it writes; it is empty when creation fails, and an ASSERT inside
// `put` returns from that one call only, leaving that stream out of `want`.
Manifest WriteSample(const std::string& path, uint16_t version, size_t big) {
  Manifest want;
  auto f = CompoundFile::Create(path, version);
  EXPECT_TRUE(f.ok());
  if (!f.ok()) return want;
  auto put = [&](EntryId parent, const std::string& prefix, const std::string& name, size_t size,
                 uint32_t seed) {
    auto id = (*f)->CreateStream(parent, NameFromUtf8(name));
    ASSERT_TRUE(id.ok());
    const auto bytes = Pattern(size, seed);
    ASSERT_EQ((*f)->Write(*id, 0, bytes), Error::kOk);
    want[prefix + name] = {size, testing::Crc32(bytes.data(), bytes.size())};
  };
  put(kRootId, "", "Empty", 0, 1);
  put(kRootId, "", "Mini", 1000, 2);
  put(kRootId, "", "Regular", 200000, 3);
  put(kRootId, "", "Big", big, 4);
  auto docs = (*f)->CreateStorage(kRootId, u"Docs");
  // The 300 items take 300 entries of 128 bytes, 38400 bytes, which is at least ten 4096-byte
  // directory sectors in version 4; item i holds i*37 bytes, from 0 up to 11063.
  auto sub = (*f)->CreateStorage(*docs, u"Sub");
  // Enough entries for a directory of several sectors.
  for (int i = 0; i < 300; ++i)
    put(*sub, "Docs/Sub/", "item" + std::to_string(i), static_cast<size_t>(i) * 37, 10 + i);
  put(*docs, "Docs/", "D.a.t.a", 5000, 5);
  return want;
}

TEST(CfbInterop, WrittenFilesReadInOlefile) {
  Olefile ole;
  if (!ole.available()) GTEST_SKIP() << "python3-olefile is not installed";
  TempDir dir;
  const std::string path = dir.File("w.cfb");
  // Version 3 with 9 MB needs DIFAT sectors.
  for (auto [version, big] : {std::pair<uint16_t, size_t>{4, 1 << 20}, {3, 9 << 20}}) {
    // SCOPED_TRACE tags every failure in this pass with its version.
    SCOPED_TRACE(version);
    Manifest want = WriteSample(path, version, big);
    // gtest evaluates the streamed message only on failure, so the second run of the script
    // happens only then, showing olefile's output cut to 2000 characters.
    EXPECT_EQ(ParseManifest(ole.Run(dir, kListScript, path)), want)
        << ole.Run(dir, kListScript, path).substr(0, 2000);

    // Changed in place: removals, a shrink across the cutoff, new streams.
    {
      auto f = CompoundFile::Open(path, OpenMode::kReadWrite);
      ASSERT_TRUE(f.ok());
      auto sub = (*f)->FindPath("Docs/Sub");
      // Removing the even items takes 150 entries out from across the whole directory.
      for (int i = 0; i < 300; i += 2) {
        ASSERT_EQ((*f)->Remove(*sub, NameFromUtf8("item" + std::to_string(i))), Error::kOk);
        want.erase("Docs/Sub/item" + std::to_string(i));
      }
      auto reg = (*f)->FindPath("Regular");
      ASSERT_EQ((*f)->Resize(*reg, 3000), Error::kOk);
      // The shrunk stream must keep its first 3000 bytes, so the expected CRC is taken over that
      // prefix of the same pattern.
      auto prefix = Pattern(200000, 3);
      want["Regular"] = {3000, testing::Crc32(prefix.data(), 3000)};
      auto added = (*f)->CreateStream(kRootId, u"Added");
      auto bytes = Pattern(70000, 99);
      ASSERT_EQ((*f)->Write(*added, 0, bytes), Error::kOk);
      want["Added"] = {bytes.size(), testing::Crc32(bytes.data(), bytes.size())};
    }
    // The scope above ends the file object's life before olefile reads the path again.
    EXPECT_EQ(ParseManifest(ole.Run(dir, kListScript, path)), want)
        << ole.Run(dir, kListScript, path).substr(0, 2000);
  }
}

// olefile can only overwrite streams in place (same size); what it wrote
// must read back here.
TEST(CfbInterop, StreamsOverwrittenByOlefileReadBack) {
  Olefile ole;
  if (!ole.available()) GTEST_SKIP() << "python3-olefile is not installed";
  TempDir dir;
  const std::string path = dir.File("o.cfb");
  // Version 4 with a 100000-byte Big stream; the script overwrites only Mini and Regular, each
  // with its existing size.
  WriteSample(path, 4, 100000);
  const char script[] = R"(import sys, olefile
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
for name, size in (("Mini", 1000), ("Regular", 200000)):
    ole.write_stream(name, bytes((i * 7 + 3) % 251 for i in range(size)))
ole.close()
print("ok")
)";
  // The script prints ok only after close succeeds, so anything else, FAILED output included,
  // stops the test here.
  ASSERT_EQ(ole.Run(dir, script, path), "ok\n");
  auto f = CompoundFile::Open(path, OpenMode::kReadOnly);
  ASSERT_TRUE(f.ok());
  for (auto [name, size] : {std::pair<const char*, size_t>{"Mini", 1000}, {"Regular", 200000}}) {
    auto bytes = ReadAll(**f, *(*f)->FindPath(name));
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(bytes->size(), size);
    // Each byte is checked against the formula the script used; the first mismatch stops the test
    // and names the stream and offset.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ((*bytes)[i], (i * 7 + 3) % 251) << name << " " << i;
  }
}

std::string FixturePath(const std::string& name) {
  // Relative to QELIX_SOURCE_DIR, or to the working directory when it is unset.
  return testing::SourceDir() + "/common/cfb/tests/data/" + name;
}

Manifest FixtureManifest() {
  // A missing manifest reads as empty, which the size check in the test that uses it catches.
  std::ifstream in(FixturePath("word97.doc.manifest"));
  std::stringstream text;
  text << in.rdbuf();
  return ParseManifest(text.str());
}

TEST(CfbInterop, WordDocumentSavedByAnotherToolReads) {
  const Manifest want = FixtureManifest();
  ASSERT_GE(want.size(), 3u);
  ASSERT_TRUE(want.count("WordDocument"));

  auto from_file = CompoundFile::Open(FixturePath("word97.doc"), OpenMode::kReadOnly);
  ASSERT_TRUE(from_file.ok()) << ErrorText(from_file.error());
  EXPECT_EQ((*from_file)->major_version(), 3);
  const auto bytes = testing::ReadFileBytes(FixturePath("word97.doc"));
  auto from_memory = CompoundFile::OpenMemory(bytes);
  ASSERT_TRUE(from_memory.ok()) << ErrorText(from_memory.error());
  // The same checks run on the file opened from disk and on its copy in memory; both must give the
  // fixture's manifest.
  for (CompoundFile* f : {from_file->get(), from_memory->get()}) {
    Manifest got;
    Collect(*f, kRootId, "", &got);
    EXPECT_EQ(got, want);
    // The Word file identifier opens the main stream.
    uint8_t ident[2];
    ASSERT_TRUE(f->Read(*f->FindPath("WordDocument"), 0, ident).ok());
    // The two bytes are combined little-endian.
    EXPECT_EQ(ident[0] | ident[1] << 8, 0xA5EC);
  }
}

TEST(CfbInterop, WordDocumentChangedInPlaceStillReadsInOlefile) {
  Olefile ole;
  if (!ole.available()) GTEST_SKIP() << "python3-olefile is not installed";
  TempDir dir;
  const std::string path = dir.File("changed.doc");
  // Works on a copy, so the fixture in the source tree stays unchanged.
  std::filesystem::copy_file(FixturePath("word97.doc"), path);
  Manifest want = FixtureManifest();
  {
    auto f = CompoundFile::Open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(f.ok()) << ErrorText(f.error());
    auto word = (*f)->FindPath("WordDocument");
    auto content = ReadAll(**f, *word);
    ASSERT_TRUE(content.ok());
    // Grow the main stream and add a storage with both kinds of stream.
    const auto tail = Pattern(20000, 8);
    // Writing at the current size appends; the expected content is the old bytes followed by the
    // tail.
    ASSERT_EQ((*f)->Write(*word, content->size(), tail), Error::kOk);
    content->insert(content->end(), tail.begin(), tail.end());
    want["WordDocument"] = {content->size(), testing::Crc32(content->data(), content->size())};
    auto extra = (*f)->CreateStorage(kRootId, u"Extra");
    // One 100-byte and one 10000-byte stream go into the new storage.
    for (size_t size : {100, 10000}) {
      auto id = (*f)->CreateStream(*extra, NameFromUtf8("s" + std::to_string(size)));
      const auto b = Pattern(size, static_cast<uint32_t>(size));
      ASSERT_EQ((*f)->Write(*id, 0, b), Error::kOk);
      want["Extra/s" + std::to_string(size)] = {size, testing::Crc32(b.data(), b.size())};
    }
  }
  EXPECT_EQ(ParseManifest(ole.Run(dir, kListScript, path)), want)
      << ole.Run(dir, kListScript, path).substr(0, 2000);
}

}  // namespace
}  // namespace qelix::cfb
