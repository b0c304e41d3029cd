// The vocabulary window: the words of the global vocabulary (28-byte
// entries read in windows), narrowed as the user types; choosing a word
// inserts it into the request.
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
  static constexpr uint32_t kWindowEntries = 16384;  // × 28 is a multiple of 64 KiB
  static constexpr int kShownWords = 1000;

  explicit VocabularyWindow(QWidget* parent = nullptr);
  // Reads the words through `connection` (none: empties the window).
  void Load(engine::Connection* connection);
  void ClearInput();
  size_t word_count() const { return words_.size(); }
  QLineEdit* filter() const { return filter_; }
  QListWidget* list() const { return list_; }

 signals:
  void WordChosen(const QString& word);
  void RollUp();
  void EscapePressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowMatching();
  QLineEdit* filter_;
  QListWidget* list_;
  std::vector<QString> words_;  // sorted, lower case
};

// The words of a block of vocabulary entries (a 32-bit code and a 24-byte
// Windows-1251 word each); a partial entry at the end is ignored.
std::vector<QString> WordsOfEntries(const std::vector<uint8_t>& bytes);

}  // namespace qelix::app
