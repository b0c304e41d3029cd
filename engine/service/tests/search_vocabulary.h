// The vocabulary of the engine's search tests: the sample forms plus a few
// words the search cases use, registered as the global vocabulary. The
// loaded one is dropped, so the next start-up of the engine loads this one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "engine/service/engine_hooks.h"
#include "engine/service/engine_state.h"
#include "engine/vocab/tests/test_vocabulary.h"
#include "engine/vocab/voc_file.h"

namespace qelix::service::testing {

inline void InstallSearchVocabulary(const std::filesystem::path& folder) {
  {
    EngineLock lock = LockEngine();
    UnloadGlobalVocabularies();
  }
  std::vector<vocab::testing::Form> forms = vocab::testing::SampleForms();
  forms.insert(forms.end(), {{"книга", 9}, {"книги", 9}, {"книгами", 9}, {"home", 10}});
  const std::string path = (folder / "sample.vcz").string();
  ASSERT_TRUE(vocab::WriteVocabularyFile(path, vocab::testing::Entries(forms)));
  ASSERT_EQ(registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "sample",
                               registry::Value::String(path)),
            0);
}

}  // namespace qelix::service::testing
