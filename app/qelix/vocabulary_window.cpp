/*
 * Offers a filter box over the engine's sorted vocabulary and lists the words that begin with the
 * typed text. `ShowMatching` asks the connection once for the entry count, binary-searches with
 * one-entry reads for the first entry not below the prefix, and then reads up to `kShownWords`
 * entries in one block. Words are decoded from CP1251 and listed in lower case. A click, an
 * activation or the roll-up button reports the choice through signals, and Escape is passed up
 * rather than handled here.
 */
#include "app/qelix/vocabulary_window.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "app/qelix/commands.h"
#include "app/qelix/strings.h"
#include "common/text/text.h"

namespace qelix::app {

// Walks whole entries of `kEntryBytes` each, taking the word after the 4-byte head up to its first
// NUL; a trailing partial entry is ignored and an empty word is skipped.
std::vector<QString> WordsOfEntries(const std::vector<uint8_t>& bytes) {
  std::vector<QString> words;
  for (size_t at = 0; at + VocabularyWindow::kEntryBytes <= bytes.size(); at += VocabularyWindow::kEntryBytes) {
    const char* word = reinterpret_cast<const char*>(bytes.data() + at + 4);
    const size_t length = strnlen(word, VocabularyWindow::kEntryBytes - 4);
    if (length == 0) continue;
    words.push_back(QString::fromStdString(text::Cp1251ToUtf8(std::string_view(word, length))));
  }
  return words;
}

VocabularyWindow::VocabularyWindow(QWidget* parent) : QWidget(parent) {
  filter_ = new QLineEdit(this);
  list_ = new QListWidget(this);
  auto* roll_up = new QPushButton(Str(kCommandTextBase + kCmdRollUp), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(roll_up);
  connect(filter_, &QLineEdit::textChanged, this, [this] { ShowMatching(); });
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { emit WordChosen(item->text()); });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit WordChosen(item->text()); });
  connect(roll_up, &QPushButton::clicked, this, &VocabularyWindow::RollUp);
}

namespace {

// The engine's order of words: bytes compared with the case bit cleared.
// Compares `entry`'s word (24 bytes, NUL-padded) with `prefix` over the
// prefix's length only: 0 means the word begins with the prefix.
int ComparePrefix(const uint8_t* entry, const std::string& prefix) {
  // A prefix longer than the word field is compared only over the field.
  for (size_t k = 0; k < prefix.size() && k < VocabularyWindow::kEntryBytes - 4; ++k) {
    const uint8_t a = entry[4 + k] & 0xDF, b = static_cast<uint8_t>(prefix[k]) & 0xDF;
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

}  // namespace

void VocabularyWindow::SetConnection(engine::Connection* connection) {
  connection_ = connection;
  // A zero count makes the next `ShowMatching` ask the new connection for its size.
  count_ = 0;
  list_->clear();
  if (isVisible()) ShowMatching();
}

void VocabularyWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowMatching();
}

std::vector<uint8_t> VocabularyWindow::Read(uint32_t start, uint32_t n) const {
  com::Variant block;
  if (!connection_ ||
      connection_->client().voc().GetVocInParts(connection_->id(), start, n, &block) != com::S_OK ||
      !block.IsArray())
    return {};
  // Any failure gives an empty vector, which callers treat as nothing to show.
  return std::vector<uint8_t>(block.bytes(), block.bytes() + block.byte_count());
}

void VocabularyWindow::ClearInput() { filter_->clear(); }

void VocabularyWindow::ShowMatching() {
  list_->clear();
  if (!connection_) return;
  // A missing vocabulary path, a failed size query or an unexpected entry size all leave `count_`
  // at zero and the list empty; the size is asked again on the next call.
  if (count_ == 0) {
    com::Variant path;
    uint32_t entry_size = 0;
    if (!connection_->Value(engine::value_name::kVocPath, &path).ok() || !path.IsString() || path.str().empty() ||
        connection_->client().voc().GetVocSize(connection_->id(), &count_, &entry_size) != com::S_OK ||
        entry_size != kEntryBytes)
      count_ = 0;
    if (count_ == 0) return;
  }
  // The filter is lowered and turned into CP1251, the same bytes the entries hold.
  const std::string prefix = text::Utf8ToCp1251(filter_->text().toLower().toStdString());
  // The first entry not below the prefix.
  uint32_t low = 0, high = count_;
  // An empty prefix skips the search, so listing starts at entry 0, and every entry matches an
  // empty prefix.
  while (!prefix.empty() && low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const std::vector<uint8_t> entry = Read(middle, 1);
    if (entry.size() < kEntryBytes) return;
    if (ComparePrefix(entry.data(), prefix) < 0) low = middle + 1;
    else high = middle;
  }
  // When the search ends past the last entry (`low == count_`), n is zero and nothing is read.
  const uint32_t n = std::min<uint32_t>(kShownWords, count_ - std::min(low, count_));
  const std::vector<uint8_t> bytes = n ? Read(low, n) : std::vector<uint8_t>();
  QStringList shown;
  for (size_t at = 0; at + kEntryBytes <= bytes.size(); at += kEntryBytes) {
    // Entries are sorted, so the first one that does not match ends the matching run.
    if (ComparePrefix(bytes.data() + at, prefix) != 0) break;
    const std::vector<uint8_t> one(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + kEntryBytes));
    for (const QString& word : WordsOfEntries(one)) {
      const QString lower = word.toLower();
      // Only neighbouring duplicates are merged, so "Word" followed by "word" shows once.
      if (shown.isEmpty() || shown.back() != lower) shown.append(lower);
    }
  }
  list_->addItems(shown);
}

void VocabularyWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit EscapePressed();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qelix::app
