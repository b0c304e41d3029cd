#include "app/qelix/vocabulary_window.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/find/find_query.h"
#include "app/qelix/commands.h"
#include "app/qelix/strings.h"
#include "common/text/text.h"

namespace qelix::app {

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

void VocabularyWindow::Load(engine::Connection* connection) {
  words_.clear();
  list_->clear();
  if (!connection) return;
  com::Variant path;
  if (!connection->Value(engine::value_name::kVocPath, &path).ok() || !path.IsString() || path.str().empty()) return;
  IKVRVoc& voc = connection->client().voc();
  uint32_t count = 0, entry_size = 0;
  if (voc.GetVocSize(connection->id(), &count, &entry_size) != com::S_OK || entry_size != kEntryBytes) return;
  for (uint32_t start = 0; start < count; start += kWindowEntries) {
    com::Variant block;
    const uint32_t n = std::min(kWindowEntries, count - start);
    if (voc.GetVocInParts(connection->id(), start, n, &block) != com::S_OK || !block.IsArray()) break;
    const std::vector<uint8_t> bytes(block.bytes(), block.bytes() + block.byte_count());
    for (QString& word : WordsOfEntries(bytes)) words_.push_back(word.toLower());
  }
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
  ShowMatching();
}

void VocabularyWindow::ClearInput() { filter_->clear(); }

void VocabularyWindow::ShowMatching() {
  const QString prefix = filter_->text().toLower();
  auto it = std::lower_bound(words_.begin(), words_.end(), prefix);
  QStringList shown;
  for (; it != words_.end() && shown.size() < kShownWords && it->startsWith(prefix); ++it) shown.append(*it);
  list_->clear();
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
