/*
 * Builds the Open dialog over a catalogue and reports which rows the user chose. The constructor
 * keeps in rows_ a copy of every catalogue row it shows, so the top-level item at index i and
 * rows_[i] describe the same database. The description label, chosen() and Trash() all look rows
 * up by that shared index. Trash keeps the two in step by removing an item and its row together.
 */
#include "app/qelix/open_list_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/qelix/database_admin.h"
#include "app/qelix/strings.h"

namespace qelix::app {

namespace {

// Column widths in pixels; the starting window width is their sum plus a margin.
constexpr int kNameColumnWidth = 300;
constexpr int kSizeColumnWidth = 75;

}  // namespace

// Fills the template's holes in order: display name, creation sources, then the size text split at
// its first blank. For a size text "12.5 MB", "12.5" goes into the %.1f hole and "MB" into the
// last %s.
QString OpenListDescription(const CatalogueRow& row) {
  const QString size = SizeWithUnit(row.documents_size);
  const qsizetype blank = size.indexOf(' ');
  QString text = Str(kStrOpenDescription);
  text.replace(text.indexOf(QStringLiteral("%s")), 2, QString::fromStdString(row.display_name));
  text.replace(text.indexOf(QStringLiteral("%s")), 2, QString::fromStdString(row.creation_sources));
  text.replace(text.indexOf(QStringLiteral("%.1f")), 4, size.left(blank));
  text.replace(text.indexOf(QStringLiteral("%s")), 2, size.mid(blank + 1));
  return text;
}

OpenListDialog::OpenListDialog(const std::vector<CatalogueRow>& catalogue, int current, Hooks hooks, QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)) {
  setWindowTitle(Str(kStrOpenTitle));
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({Str(kStrColumnDatabase), Str(kStrColumnSize)});
  list_->setColumnWidth(0, kNameColumnWidth);
  list_->setColumnWidth(1, kSizeColumnWidth);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setMouseTracking(true);  // hot tracking
  // Grid lines; a styled item then needs its selection colours spelt out.
  list_->setStyleSheet(QStringLiteral(
      "QTreeView::item { border: 1px solid #d0d0d0; }"
      "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"
      "QTreeView::item:hover:!selected { background: palette(alternate-base); }"));
  // `i` counts catalogue positions with skipped rows included, so `current` is a catalogue index,
  // not a list row; if it names a skipped row, nothing becomes current.
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const CatalogueRow& row = catalogue[i];
    // A joined set of the open databases is no catalogue entry.
    if (row.name.find(';') != std::string::npos) continue;
    rows_.push_back(row);
    auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(row.display_name), SizeWithUnit(row.documents_size)});
    item->setData(0, Qt::UserRole, QString::fromStdString(row.name));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    if (static_cast<int>(i) == current) list_->setCurrentItem(item);
  }

  auto* description_box = new QGroupBox(Str(kStrDescription), this);
  description_ = new QLabel(description_box);
  description_->setWordWrap(true);
  description_->setMinimumHeight(60);
  (new QVBoxLayout(description_box))->addWidget(description_);
  // A null item, as when Trash empties the list, clears the label instead of indexing rows_.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    const int row = item ? list_->indexOfTopLevelItem(item) : -1;
    description_->setText(row >= 0 ? OpenListDescription(rows_[row]) : QString());
  });
  // The current item was set in the loop before this connection existed, so its description is
  // filled in here once by hand.
  if (list_->currentItem()) description_->setText(OpenListDescription(rows_[list_->indexOfTopLevelItem(list_->currentItem())]));

  auto* help = new QLabel(Str(kStrOpenHelp), this);
  help->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  trash_ = buttons->addButton(Str(kStrTrash), QDialogButtonBox::ActionRole);
  connect(trash_, &QPushButton::clicked, this, &OpenListDialog::Trash);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(description_box);
  layout->addWidget(help);
  layout->addWidget(buttons);
  resize(kNameColumnWidth + kSizeColumnWidth + 60, 420);
}

// Walks the items in list order, so the names come in list order whatever order they were selected
// in.
std::vector<std::string> OpenListDialog::chosen() const {
  std::vector<std::string> names;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (list_->topLevelItem(i)->isSelected()) names.push_back(rows_[i].name);
  }
  return names;
}

void OpenListDialog::Trash() {
  for (QTreeWidgetItem* item : list_->selectedItems()) {
    // Looked up for each item because every removal shifts the later rows up; each selected row
    // gets its own question, and a declined row stays.
    const int i = list_->indexOfTopLevelItem(item);
    const CatalogueRow row = rows_[i];
    if (!hooks_.ask(Str(kStrDeleteQuestion) + QString::fromStdString(row.display_name) + QStringLiteral("?"))) continue;
    hooks_.remove(row.name);
    delete list_->takeTopLevelItem(i);
    rows_.erase(rows_.begin() + i);
  }
}

}  // namespace qelix::app
