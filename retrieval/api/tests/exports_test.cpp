// The shared library as its callers see it: exports bound by name, the
// constant data, and the desktop "open" with its temporary copy.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "retrieval/api/exports.h"
#include "retrieval/api/read_file.h"
#include "retrieval/api/tests/test_util.h"
#include "retrieval/api/tests/zip_fixture.h"

namespace qelix::draxil {
namespace {

using testing::ScratchFolder;
using testing::WriteFile;

// Loads the built library fresh for each test. RTLD_NOW resolves every symbol at load, so a
// missing dependency fails here and not at the first call. RTLD_LOCAL keeps the library's symbols
// out of the global scope, so the tests reach them only through dlsym on handle_.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(DRAXIL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // An ASSERT in SetUp stops the test body from running, and dlerror gives the loader's reason.
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // Guarded because a failed dlopen leaves handle_ null.
    if (handle_) dlclose(handle_);
  }
  template <class F>
  F Bind(const char* name) {
    // Casts the raw symbol to the function-pointer type F. An unknown name gives a null F, which
    // is why ExportsBindByName checks that every name is present.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(Library, ExportsBindByName) {
  // Every name must resolve, and the streamed name shows which one failed.
  for (const char* name : {"RetrieveText", "GetCapabilities", "GetDocTypes", "FindFirstFileAdv",
                           "FindNextFileAdv", "FindCloseAdv", "ReadFileToBufferAdv",
                           "ReadFileToBufferFromFF", "OpenFileInEditor", "GlobalAlloc", "GlobalFree",
                           "DraxilLoadString", "DraxilLoadBitmap"})
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  // Internals stay inside.
  EXPECT_EQ(dlsym(handle_, "_ZN5qelix6draxil10find_table3AddESt10unique_ptrINS0_11EnumerationESt14default_deleteIS3_EE"), nullptr);

  // GetCapabilities hands back its extension list through the out pointer as one comma-separated
  // string.
  const char* list = nullptr;
  EXPECT_EQ(Bind<GetCapabilitiesFn>("GetCapabilities")(&list), 9);
  EXPECT_STREQ(list, "doc,rtf,txt,htm,html,shtml,zip,pdf,djvu,djv,mht,eml,ppt");
}

TEST_F(Library, DocTypesStringsAndIcons) {
  uint32_t* codes = nullptr;
  int stringId = 0, bitmapId = 0;
  ASSERT_EQ(Bind<GetDocTypesFn>("GetDocTypes")(&codes, &stringId, &bitmapId), 10);
  EXPECT_EQ(std::vector<uint32_t>(codes, codes + 10),
            (std::vector<uint32_t>{0x10103, 0x10102, 0x10101, 0x10201, 0x10601, 0x10D88, 0x10106,
                                   0x10104, 0x10107, 0x10108}));
  EXPECT_EQ(std::vector<uint32_t>(codes + 10, codes + 100), std::vector<uint32_t>(90, 0));
  EXPECT_EQ(Bind<GlobalFreeFn>("GlobalFree")(codes), nullptr);
  EXPECT_EQ(stringId, 1);
  EXPECT_EQ(bitmapId, 101);

  // Bound with an explicit signature: (string id, destination, capacity), returning the length
  // written.
  auto loadString = Bind<int (*)(int, char*, int)>("DraxilLoadString");
  char text[1024];
  int length = loadString(stringId, text, sizeof text);
  EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
  EXPECT_EQ(std::string(text).substr(0, 30), "Text documents (TXT)|*.txt|\nRi");
  EXPECT_TRUE(std::string(text).ends_with("Mail files EML|*.eml|\nExcel files XLS|*.xls|\n"));
  // A capacity of 5 keeps 4 characters plus the terminating NUL, and the return value is the
  // truncated length 4, not the full string's length.
  EXPECT_EQ(loadString(3, text, 5), 4);
  EXPECT_STREQ(text, "[Cop");
  // An unknown string id writes nothing useful and answers 0.
  EXPECT_EQ(loadString(999, text, sizeof text), 0);

  const uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  auto loadBitmap = Bind<int (*)(int, const uint8_t**, int*, int*)>("DraxilLoadBitmap");
  // The bitmap is 200 x 20 RGBA, which is ten 20-pixel-wide icons side by side, one per type code
  // returned above.
  ASSERT_EQ(loadBitmap(bitmapId, &pixels, &width, &height), 1);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 20);
  std::set<std::vector<uint8_t>> icons;
  for (int i = 0; i < 10; ++i) {
    std::vector<uint8_t> icon;
    for (int y = 0; y < 20; ++y)
      icon.insert(icon.end(), pixels + (y * width + i * 20) * 4, pixels + (y * width + i * 20 + 20) * 4);
    icons.insert(icon);
  }
  EXPECT_EQ(icons.size(), 10u);  // every type has its own icon
}

TEST_F(Library, WalksAndRetrievesThroughTheBoundExports) {
  ScratchFolder dir;
  WriteFile(dir / "one.txt", "first words");
  auto findFirst = Bind<FindFirstFileAdvFn>("FindFirstFileAdv");
  auto retrieve = Bind<RetrieveTextFn>("RetrieveText");
  FindItem item;
  // A handle at or above kFirstHandle means the enumeration found the file and filled item with
  // its size.
  int handle = findFirst((dir.path() + "/*.txt").c_str(), &item, nullptr, 0);
  ASSERT_GE(handle, kFirstHandle);
  // The request and its buffer are allocated through the library, so the library's GlobalFree can
  // release them at the end.
  auto* request = static_cast<RetrievalRequest*>(Bind<GlobalAllocFn>("GlobalAlloc")(0x40, sizeof(RetrievalRequest)));
  CopyField(request->path, kPathSize, dir / "one.txt");
  request->size = item.sizeLow;
  // One extra byte for the NUL the reader stores at buffer[size].
  request->buffer = static_cast<char*>(Bind<GlobalAllocFn>("GlobalAlloc")(0x40, item.sizeLow + 1));
  // The request carries the open enumeration's handle, and FindCloseAdv runs only after
  // RetrieveText has finished with it.
  request->findHandle = handle;
  // RetrieveText answers 0 on success.
  EXPECT_EQ(retrieve(request, 0x7000), 0);
  EXPECT_STREQ(request->buffer, "first words");
  EXPECT_EQ(Bind<FindCloseAdvFn>("FindCloseAdv")(handle), 1);
  Bind<GlobalFreeFn>("GlobalFree")(request->buffer);
  Bind<GlobalFreeFn>("GlobalFree")(request);
}

// Points TMPDIR at its own scratch folder so that private copies land under temp, where the test
// can inspect them. TearDown puts the variable back exactly as it was.
class OpenInEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    saved_ = old ? old : "";
    // Kept apart from saved_ because an unset variable must be unset again, not restored as an
    // empty string.
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", temp.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) setenv("TMPDIR", saved_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  std::vector<std::string> Open(const std::string& path) {
    std::vector<std::string> opened;
    // OpenItem gets a callback instead of launching anything, and each path it would open is
    // collected in order.
    OpenItem(path.c_str(), [&](const std::string& p) { opened.push_back(p); });
    return opened;
  }
  // The per-user folder expected under TMPDIR, named by user id. For example, uid 1000 gives
  // <temp>/qelix-1000.
  std::string Private() const { return temp.path() + "/qelix-" + std::to_string(getuid()); }

  ScratchFolder temp, docs;
  std::string saved_;
  bool hadTmp_ = false;
};

TEST_F(OpenInEditor, ArchiveMembersAreCopiedFirst) {
  testing::WriteZip(docs / "a.zip", {{"report.doc", "report bytes"}, {"sub/README", "readme"}});
  // The path runs through the archive: a.zip/report.doc names a member inside a.zip.
  std::vector<std::string> opened = Open(docs / "a.zip/report.doc");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], Private() + "/KVRTM/report[Copy].doc");
  EXPECT_EQ(testing::ReadFile(opened[0]), "report bytes");
  struct stat st;
  ASSERT_EQ(stat(Private().c_str(), &st), 0);
  // Both the user folder and KVRTM must be mode 0700, so only the owner can enter them.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((Private() + "/KVRTM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(Open(docs / "a.zip/sub/README"), std::vector<std::string>{Private() + "/KVRTM/README[Copy]"});
  // Opening again overwrites the copy.
  EXPECT_EQ(Open(docs / "a.zip/report.doc").size(), 1u);
}

TEST_F(OpenInEditor, OrdinaryFilesOpenInPlaceAndMissingOnesNot) {
  WriteFile(docs / "plain.txt", "x");
  // A file outside any archive is opened at its own path, with no copy made.
  EXPECT_EQ(Open(docs / "plain.txt"), std::vector<std::string>{docs / "plain.txt"});
  EXPECT_TRUE(Open(docs / "absent.txt").empty());
  // A path that names no file on disk produces no open at all.
  EXPECT_TRUE(Open("mail:Inbox/1.txt").empty());
}

TEST_F(OpenInEditor, RefusesATemporaryFolderOthersCouldReach) {
  testing::WriteZip(docs / "a.zip", {{"report.doc", "report bytes"}});
  // chmod follows mkdir because the umask may strip bits from mkdir's 0777, and the folder must
  // really be world-writable for this case.
  mkdir(Private().c_str(), 0777);
  chmod(Private().c_str(), 0777);
  // OpenItem then refuses to copy into that folder and opens nothing.
  EXPECT_TRUE(Open(docs / "a.zip/report.doc").empty());
}

}  // namespace
}  // namespace qelix::draxil
