// Test vocabularies registered as the global vocabulary: any list of forms,
// or the search tests' one (the sample forms plus a few words the search
// cases use). The loaded one is dropped, so the next start-up of the engine
// loads the new one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "engine/service/global_vocabulary.h"
#include "engine/service/engine_state.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"

namespace qelix::service::testing {

// Registers `forms` as the global vocabulary, written into `folder`.
inline void InstallVocabulary(const std::filesystem::path& folder,
                              const std::vector<vocab::testing::Form>& forms) {
  {
    EngineLock lock = LockEngine();
    UnloadGlobalVocabularies();
  }
  const std::string path = (folder / "sample.vcz").string();
  ASSERT_TRUE(vocab::WriteVocabularyFile(path, vocab::testing::Entries(forms)));
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "sample",
                               registry::Value::String(path)),
            0);
}

inline void InstallSearchVocabulary(const std::filesystem::path& folder) {
  std::vector<vocab::testing::Form> forms = vocab::testing::SampleForms();
  forms.insert(forms.end(), {{"книга", 9}, {"книги", 9}, {"книгами", 9}, {"home", 10}});
  InstallVocabulary(folder, forms);
}

}  // namespace qelix::service::testing
