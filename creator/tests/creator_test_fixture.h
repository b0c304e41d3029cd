// What the tests of the creator's operations share: the in-process engine
// with the sample vocabulary installed, the real retrieval library, a
// progress sink that records what an operation reports (and can raise the
// cancel flag at a chosen operation), and the in-process engine factory.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "creator/creation.h"
#include "engine/service/tests/engine_fixture.h"
#include "engine/service/tests/search_vocabulary.h"

namespace qelix::creator::testing {

class RecordingProgress : public CreationProgress {
 public:
  void Operation(const std::string& text) override {
    operations.push_back(text);
    if (cancel && text == stop_at) cancel->store(true);
  }
  void File(const std::string&) override {}
  void Gauge(int pos) override {
    EXPECT_GE(pos, 0);
    EXPECT_LE(pos, 1000);
  }
  void Bitmap(int) override {}
  void Error(const std::string& text) override { errors.push_back(text); }
  bool AskOkCancel(const std::string& text) override {
    errors.push_back(text);
    return false;
  }
  void End(bool success) override {
    ++ends;
    ended_with_success = success;
  }
  std::string FirstError() const { return errors.empty() ? "" : errors[0]; }

  std::vector<std::string> operations, errors;
  std::string stop_at;
  std::atomic<bool>* cancel = nullptr;
  int ends = 0;
  bool ended_with_success = false;
};

class CreatorTest : public service::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    service::testing::InstallVocabulary(home_, vocab::testing::SampleForms());
    if (HasFatalFailure()) return;
    Restart();
    std::string error;
    ASSERT_TRUE(draxil_.Load(DRAXIL_FOLDER, &error)) << error;
    progress_.cancel = &cancel_;
  }

  static EngineFactory InProcessEngine() {
    return [](std::shared_ptr<IKVRFlat>* out) {
      return com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, out);
    };
  }

  static void Put(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  draxil::Binding draxil_;
  RecordingProgress progress_;
  std::atomic<bool> cancel_{false};
};

}  // namespace qelix::creator::testing
