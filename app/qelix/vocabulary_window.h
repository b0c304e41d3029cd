// The vocabulary window: the words of the global vocabulary, narrowed as
// the user types; choosing a word inserts it into the request. The
// vocabulary stays in the engine: the window finds the first word of the
// typed prefix by a binary search over single entries, then reads one
// window of 28-byte entries from there.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "qelix/engine/client.h"

class QLineEdit;
class QListWidget;

namespace qelix::app {

class VocabularyWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr uint32_t kEntryBytes = 28;
  static constexpr int kShownWords = 1000;

  explicit VocabularyWindow(QWidget* parent = nullptr);
  // Words come through `connection` (none: the window stays empty); they
  // are read while the window is shown.
  void SetConnection(engine::Connection* connection);
  void ClearInput();
  // Entries of the vocabulary (0 without one).
  uint32_t entry_count() const { return count_; }
  QLineEdit* filter() const { return filter_; }
  QListWidget* list() const { return list_; }

 signals:
  void WordChosen(const QString& word);
  void RollUp();
  void EscapePressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowMatching();
  // Entries [start, start + n) as bytes; empty on failure.
  std::vector<uint8_t> Read(uint32_t start, uint32_t n) const;
  QLineEdit* filter_;
  QListWidget* list_;
  engine::Connection* connection_ = nullptr;
  uint32_t count_ = 0;
};

// The words of a block of vocabulary entries (a 32-bit code and a 24-byte
// Windows-1251 word each); a partial entry at the end is ignored.
std::vector<QString> WordsOfEntries(const std::vector<uint8_t>& bytes);

}  // namespace qelix::app
