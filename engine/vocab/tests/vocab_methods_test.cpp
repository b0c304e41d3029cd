// The vocabulary methods of KVRFlat and the contents codec as the engine
// runs them, on vocabularies registered in a temporary QELIX_HOME.
#include "common/registry/registry.h"
#include "engine/service/global_vocabulary.h"
#include "engine/service/tests/engine_fixture.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"

namespace qelix::service::testing {
namespace {

using com::E_ACCESSDENIED;
using com::E_INVALIDARG;
using vocab::testing::Entries;
using vocab::testing::SampleForms;

// Runs the vocabulary methods against a fresh engine. Vocabulary files are registered under home_
// and the engine is restarted so that it loads them.
class VocabMethodsTest : public EngineTest {
 protected:
  // The global vocabulary outlives an engine restart; start each test without.
  void SetUp() override {
    EngineTest::SetUp();
    EngineLock lock = LockEngine();
    // Unloads under the engine lock, so the test starts with no global vocabulary left from an
    // earlier test.
    UnloadGlobalVocabularies();
  }
  // Registers vocabulary files as values of the key, in order, and restarts.
  void Register(const std::vector<std::pair<std::string, std::vector<vocab::testing::Form>>>& vocabularies) {
    for (const auto& [name, forms] : vocabularies) {
      // Written in the front-coded form, which the .vcz extension selects.
      const std::string path = (home_ / (name + ".vcz")).string();
      ASSERT_TRUE(vocab::WriteVocabularyFile(path, Entries(forms)));
      ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", name,
                                   registry::Value::String(path)),
                0);
    }
    // The restart makes the engine read the newly registered values.
    Restart();
  }
  std::string Paradigm(uint32_t id, const std::string& word) {
    // Starts with a value the call must overwrite, so an answer left unwritten shows up.
    std::string out = "unset";
    EXPECT_EQ(voc()->GetParadigmaWords(id, word, &out, 0), 0);
    return out;
  }
  std::shared_ptr<IKVRVoc> voc() { return com::QueryInterface<IKVRVoc>(flat_); }
};

TEST_F(VocabMethodsTest, WithoutRegisteredVocabularyTheEngineRunsWithout) {
  const uint32_t id = Create("db");
  uint32_t n = 7;
  // No loaded vocabulary gives -1, while an unknown database id gives E_ACCESSDENIED.
  EXPECT_EQ(voc()->GetVocSize(id, &n, nullptr), -1);
  EXPECT_EQ(Paradigm(id, "went"), "");
  EXPECT_NE(Log().find("Error loading vocs!\n"), std::string::npos);
  EXPECT_EQ(voc()->GetVocSize(12345, &n, nullptr), E_ACCESSDENIED);
}

TEST_F(VocabMethodsTest, OnlyTheFirstRegisteredVocabularyIsLoaded) {
  Register({{"first", SampleForms()}, {"second", {{"alpha", 1}}}});
  const std::string log = Log();
  EXPECT_NE(log.find("Voc 'first' loaded and have 18 words\n"), std::string::npos);
  EXPECT_NE(log.find("Stopvoc has 2 records\n"), std::string::npos);
  // Only the first value is read; the second name never reaches the log.
  EXPECT_EQ(log.find("second"), std::string::npos);
  const uint32_t id = Create("db");
  uint32_t n = 0, size = 0;
  ASSERT_EQ(voc()->ActivateVocab(id, 1), 0);
  ASSERT_EQ(voc()->GetVocSize(id, &n, &size), 0);
  EXPECT_EQ(n, 18u);
  // size is 28, the bytes of one entry, the same unit GetVocInParts pages in.
  EXPECT_EQ(size, 28u);
}

TEST_F(VocabMethodsTest, RegisteredPathsAndNamesMayBeCyrillic) {
  Register({{"словарь", SampleForms()}});
  // The log line is expected in cp1251, so the Cyrillic name reaches the log converted.
  EXPECT_NE(Log().find(vocab::testing::Cp("Voc 'словарь' loaded and have 18 words\n")), std::string::npos);
}

TEST_F(VocabMethodsTest, ParadigmsAndVocabularyPages) {
  Register({{"main", SampleForms()}});
  const uint32_t id = Create("db");
  EXPECT_EQ(Paradigm(id, "went"), "(go goes going gone went ) ");
  EXPECT_EQ(Paradigm(id, "xyzzy"), " xyzzy ");
  EXPECT_EQ(Paradigm(id, "стали"), "(стали сталь сталью стал стали стать ) ");

  Variant parts;
  ASSERT_EQ(voc()->GetVocInParts(id, 16, 5, &parts), 0);
  ASSERT_EQ(parts.byte_count(), 140u);
  // Start 16 of 18 entries with 5 asked for gives two real entries (56 bytes) followed by 84 zero
  // bytes.
  EXPECT_EQ(std::count(parts.bytes() + 56, parts.bytes() + 140, 0), 84);
  // A start equal to the entry count is refused, and a count too large to page fails.
  EXPECT_EQ(voc()->GetVocInParts(id, 18, 1, &parts), E_INVALIDARG);
  EXPECT_EQ(voc()->GetVocInParts(id, 0, 0xFFFFFFFF, &parts), -1);

  // Deactivating detaches the vocabulary until GetParadigmaWords attaches it again.
  ASSERT_EQ(voc()->ActivateVocab(id, 0), 0);
  uint32_t n = 0;
  EXPECT_EQ(voc()->GetVocSize(id, &n, nullptr), -1);
  EXPECT_EQ(Paradigm(id, "went"), "(go goes going gone went ) ");  // attaches again
  EXPECT_EQ(voc()->GetVocSize(id, &n, nullptr), 0);
}

TEST_F(VocabMethodsTest, TerminateOperation3UnloadsAndTheNextNeedReloads) {
  Register({{"main", SampleForms()}});
  const uint32_t id = Create("db");
  ASSERT_EQ(voc()->ActivateVocab(id, 1), 0);
  // Operation 3 unloads the global vocabularies, and GetVocSize fails until ActivateVocab loads
  // them again.
  ASSERT_EQ(flat_->TerminateOperation(id, 3, 0), 0);
  EXPECT_NE(Log().find("Unloading global vocs.\n"), std::string::npos);
  uint32_t n = 0;
  EXPECT_EQ(voc()->GetVocSize(id, &n, nullptr), -1);
  EXPECT_EQ(voc()->ActivateVocab(id, 1), 0);
  EXPECT_EQ(voc()->GetVocSize(id, &n, nullptr), 0);
}

TEST_F(VocabMethodsTest, WriteRecordEncodesAndReadPageDecodes) {
  Register({{"main", SampleForms()}});
  const uint32_t id = Create("db");
  auto record = com::QueryInterface<IKVRRecord>(flat_);
  ASSERT_EQ(record->Create(id, "Document", 0), 0);
  ASSERT_EQ(record->SetContents(id, "Went HOME, house  went", 0), 0);
  ASSERT_EQ(flat_->WriteRecord(id, 0), 0);
  ASSERT_EQ(flat_->SetValue(id, "Flags", Variant::UI4(1)), 0);
  auto page = com::QueryInterface<IKVRPage>(flat_);
  std::string text;
  ASSERT_EQ(page->ReadPage(id, 1, &text), 0);
  // Case codes restore "Went". "HOME", which is not in the vocabulary, stays literal. The double
  // blank after "house" comes back as one, and the page end reads as a trailing blank.
  EXPECT_EQ(text, "Went HOME, house went ");
}

TEST_F(VocabMethodsTest, LoadVocAnswersTheDatabaseVocFile) {
  const uint32_t id = Create("db");
  Variant v = Variant::I4(1);
  EXPECT_EQ(voc()->LoadVoc(id, &v), -1);
  // Without db.voc the call fails and empties the variant.
  EXPECT_TRUE(v.IsEmpty());
  std::ofstream(home_ / "dbs" / "db" / "db.voc", std::ios::binary) << "abc";
  ASSERT_EQ(voc()->LoadVoc(id, &v), 0);
  ASSERT_EQ(v.byte_count(), 3u);
  // The file's bytes come back as they are.
  EXPECT_EQ(v.bytes()[2], 'c');
  // An unknown database id still answers 0.
  EXPECT_EQ(voc()->LoadVoc(987654, &v), 0);
}

}  // namespace
}  // namespace qelix::service::testing
