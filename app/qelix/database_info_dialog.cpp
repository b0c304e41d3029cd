/*
 * Builds the read-only information dialog for one catalogue row. The constructor fills a form
 * whose value labels carry the kInfoLines keys as object names, so Line() can read any value back
 * by key. The "Path" line gets a button that opens a folder on the desktop. The "by type" button
 * builds a popup that pairs the DocTypes list, by index, with the row's type counts. Two free
 * helpers format the last-update file time and the summed creation times.
 */
#include "app/qelix/database_info_dialog.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/qelix/database_admin.h"
#include "app/qelix/strings.h"
#include "common/desktop/desktop.h"

namespace qelix::app {

namespace {

constexpr uint64_t kFileTimeEpoch = 116444736000000000ull;  // 1601 to 1970 in 100 ns
// Ticks of 100 ns in one second of file time: 10,000,000.
constexpr uint64_t kFileTimeUnits = 10000000ull;

// An empty field counts as 0 ms, and so does text that strtod cannot parse.
double Milliseconds(const std::string& text) { return text.empty() ? 0 : std::strtod(text.c_str(), nullptr); }

}  // namespace

QString LastUpdateText(uint64_t file_time) {
  // Any time before the Unix epoch, including 0, gives an empty line instead of a negative time_t.
  if (file_time < kFileTimeEpoch) return QString();
  // Example: file_time = kFileTimeEpoch + 36,000,000,000 gives 3,600 seconds after the epoch,
  // which localtime_r then turns into local time.
  const time_t seconds = static_cast<time_t>((file_time - kFileTimeEpoch) / kFileTimeUnits);
  tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min);
  return QString::fromUtf8(text);
}

QString CreationTimeText(const CatalogueRow& row) {
  // Example: "1200", "300" and an empty field sum to 1500 ms, shown as "1.5 " followed by the
  // seconds word.
  const double ms = Milliseconds(row.creation_time) + Milliseconds(row.vocabulary_time) + Milliseconds(row.index_time);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f ", ms / 1000.0);
  return QString::fromUtf8(text) + Str(kStrSec);
}

DatabaseInfoDialog::DatabaseInfoDialog(const CatalogueRow& row, const DocTypes& types, QWidget* parent)
    : QDialog(parent), row_(row), types_(types) {
  setWindowTitle(Str(kStrDatabaseInformation));
  // No creation sources means the database holds its own documents, so the path line shows the
  // internal-sources text instead.
  const bool internal = row.creation_sources.empty();
  // values and captions follow kInfoLines index by index, and the loop below runs over kInfoLines,
  // so all three must keep the same length and order.
  const QString values[] = {
      QString::fromStdString(row.display_name),
      internal ? Str(kStrInternalSources) : QString::fromStdString(row.creation_sources),
      QString::number(row.records),
      QString::number(row.total_pages),
      SizeWithUnit(row.documents_size),
      QString::number(row.data_records),
      SizeWithUnit(static_cast<double>(row.data_bytes)),
      SizeWithUnit(static_cast<double>(row.index_size)),
      CreationTimeText(row),
      LastUpdateText(row.last_modified),
  };
  const int captions[] = {kStrDbName,     kStrDbPath,          kStrDbDocuments,   kStrDbPages,
                          kStrDbDocumentsSize, kStrDbPictures, kStrDbPicturesSize, kStrDbIndexSize,
                          kStrDbCreationTime,  kStrDbLastUpdate};
  auto* form = new QFormLayout();
  for (size_t i = 0; i < std::size(kInfoLines); ++i) {
    auto* value = new QLabel(values[i], this);
    value->setObjectName(QString::fromLatin1(kInfoLines[i]));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Index 1 is the "path" line, the only one laid out with a browse button beside its value.
    if (i != 1) {
      form->addRow(Str(captions[i]), value);
      continue;
    }
    // The folder the path names: the database's own for internal sources,
    // else the first source folder.
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("browse"));
    browse->setFixedWidth(32);
    // Keeps the text before the first ';'; with no ';', find gives npos and the whole list is
    // kept.
    const std::string first_source = row.creation_sources.substr(0, row.creation_sources.find(';'));
    const std::string folder =
        internal ? std::filesystem::path(row.base_path).parent_path().string() : first_source;
    // The folder is captured by value, so the button works without the row; an empty folder does
    // nothing.
    connect(browse, &QPushButton::clicked, this, [folder] {
      if (!folder.empty()) desktop::OpenWithXdgOpen(folder);
    });
    value->setWordWrap(true);
    auto* line = new QHBoxLayout();
    line->addWidget(value, 1);
    line->addWidget(browse);
    form->addRow(Str(captions[i]), line);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* by_type = buttons->addButton(Str(kStrByType), QDialogButtonBox::ActionRole);
  by_type->setObjectName(QStringLiteral("by_type"));
  // A fresh popup is made on each click, placed at the pointer, run modally and deleted once it
  // closes.
  connect(by_type, &QPushButton::clicked, this, [this] {
    QDialog* list = MakeByTypeList();
    list->move(QCursor::pos());
    list->exec();
    delete list;
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

QString DatabaseInfoDialog::Line(const char* key) const {
  auto* label = findChild<QLabel*>(QString::fromLatin1(key));
  // A key with no matching label, that is one not in kInfoLines, yields an empty string.
  return label ? label->text() : QString();
}

QDialog* DatabaseInfoDialog::MakeByTypeList() {
  // Qt::Popup makes the list close when the user clicks outside it.
  auto* list = new QDialog(this, Qt::Popup);
  list->setObjectName(QStringLiteral("by_type_list"));
  auto* tree = new QTreeWidget(list);
  tree->setRootIsDecorated(false);
  tree->setHeaderLabels({QString(), Str(kStrTypeCount)});
  tree->setColumnWidth(0, 150);
  tree->setColumnWidth(1, 60);
  const std::vector<DocType>& types = types_.types();
  for (size_t i = 0; i < types.size(); ++i) {
    auto* item = new QTreeWidgetItem(tree, {types[i].name,
                                            QString::number(i < row_.type_counts.size() ? row_.type_counts[i] : 0)});
    item->setIcon(0, types[i].icon);
  }
  auto* layout = new QVBoxLayout(list);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree);
  list->resize(240, 220);
  return list;
}

}  // namespace qelix::app
