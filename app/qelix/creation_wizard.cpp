/*
 * Builds a three-page wizard: first the sources, database folder and checked document types, then
 * the name, then a summary with the picture and source-storing options. The page objects only
 * forward to the wizard. The name page blocks Next until NameIsAccepted agrees, and the finish
 * page rebuilds the summary each time it is entered and blocks Finish until the finish hook
 * agrees. choice() reads every widget at the moment it is called, so the summary and the hook both
 * see the current state. Messages, the sources chooser and the final step come from the Hooks the
 * caller passes in.
 */
#include "app/qelix/creation_wizard.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/qelix/creation.h"
#include "app/qelix/strings.h"
#include "common/text/text.h"

namespace qelix::app {

namespace {

// Item data role holding a type's whole line, which choice() collects and passes to
// CreationFilter.
constexpr int kTypeLineRole = Qt::UserRole + 1;

// Puts the label across both columns of `row` and the edit with a narrow "..." button on `row +
// 1`, so each call takes two grid rows.
QLineEdit* EditWithBrowse(QGridLayout* grid, int row, const QString& label, QWidget* parent, QPushButton** browse) {
  grid->addWidget(new QLabel(label, parent), row, 0, 1, 2);
  auto* edit = new QLineEdit(parent);
  *browse = new QPushButton(QStringLiteral("..."), parent);
  (*browse)->setFixedWidth(32);
  grid->addWidget(edit, row + 1, 0);
  grid->addWidget(*browse, row + 1, 1);
  return edit;
}

}  // namespace

class CreationWizard::NamePage : public QWizardPage {
 public:
  explicit NamePage(CreationWizard* wizard) : wizard_(wizard) {}
  bool validatePage() override { return wizard_->NameIsAccepted(); }

 private:
  CreationWizard* wizard_;
};

class CreationWizard::FinishPage : public QWizardPage {
 public:
  explicit FinishPage(CreationWizard* wizard) : wizard_(wizard) {}
  // Called each time the page is entered, so after going Back and changing the name or types the
  // summary is rebuilt.
  void initializePage() override { wizard_->ShowSummary(); }
  bool validatePage() override { return wizard_->Finish(); }

 private:
  CreationWizard* wizard_;
};

CreationWizard::CreationWizard(const DocTypes& types, const std::vector<std::string>& existing,
                               const std::string& database_folder, bool process_pictures, Hooks hooks,
                               QWidget* parent)
    : QWizard(parent), hooks_(std::move(hooks)), existing_names_(existing) {
  setWindowTitle(Str(kStrCreationTitle));
  // Keeps Cancel on the last page, where Finish can be refused and the user may want to leave.
  setOption(QWizard::NoCancelButtonOnLastPage, false);
  if (parent) setPixmap(QWizard::LogoPixmap, parent->windowIcon().pixmap(48, 48));
  setPage(kSettingsPage, MakeSettingsPage(types, database_folder));
  setPage(kNamePage, MakeNamePage(existing));
  setPage(kFinishPage, MakeFinishPage(process_pictures));
  setStartId(kSettingsPage);
  resize(560, 480);
}

QWizardPage* CreationWizard::MakeSettingsPage(const DocTypes& types, const std::string& database_folder) {
  auto* page = new QWizardPage(this);
  page->setTitle(Str(kStrDatabaseSettings));
  auto* grid = new QGridLayout(page);
  sources_ = EditWithBrowse(grid, 0, Str(kStrSourcePathLabel), page, &browse_sources_);
  QPushButton* browse_folder = nullptr;
  folder_ = EditWithBrowse(grid, 2, Str(kStrDatabaseFolderLabel), page, &browse_folder);
  folder_->setText(QString::fromStdString(database_folder));
  grid->addWidget(new QLabel(Str(kStrFileTypes), page), 4, 0, 1, 2);
  types_ = new QTreeWidget(page);
  types_->setHeaderHidden(true);
  types_->setRootIsDecorated(false);
  types_->setIconSize(QSize(20, 20));
  // Every type starts checked, and its line travels with the item so the filter can be built from
  // whatever stays checked.
  for (const DocType& type : types.types()) {
    auto* item = new QTreeWidgetItem(types_, {type.name});
    item->setIcon(0, type.icon);
    item->setData(0, kTypeLineRole, type.line);
    item->setCheckState(0, Qt::Checked);
  }
  grid->addWidget(types_, 5, 0, 1, 2);

  connect(browse_sources_, &QPushButton::clicked, this, [this] {
    // Without a chooser hook the button does nothing; an empty answer means cancelled and keeps
    // the current text.
    if (!hooks_.choose_sources) return;
    const QString chosen = hooks_.choose_sources(sources_->text());
    if (!chosen.isEmpty()) sources_->setText(chosen);
  });
  connect(browse_folder, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, Str(kStrSelectFolder), folder_->text());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString folder = dialog.selectedFiles().front();
    // The chosen folder always ends with '/'.
    folder_->setText(folder.endsWith('/') ? folder : folder + '/');
  });
  return page;
}

QWizardPage* CreationWizard::MakeNamePage(const std::vector<std::string>& existing) {
  auto* page = new NamePage(this);
  page->setTitle(Str(kStrEnterNamePage));
  auto* layout = new QVBoxLayout(page);
  auto* rules = new QLabel(Str(kStrNameRules), page);
  rules->setWordWrap(true);
  layout->addWidget(rules);
  name_ = new QLineEdit(page);
  // Names longer than 255 characters cannot be typed.
  name_->setMaxLength(255);
  layout->addWidget(name_);
  layout->addWidget(new QLabel(Str(kStrNameUnique), page));
  layout->addWidget(new QLabel(Str(kStrExistingDatabases), page));
  existing_ = new QListWidget(page);
  for (const std::string& name : existing) existing_->addItem(QString::fromStdString(name));
  layout->addWidget(existing_);
  return page;
}

QWizardPage* CreationWizard::MakeFinishPage(bool process_pictures) {
  auto* page = new FinishPage(this);
  page->setTitle(Str(kStrAdditionalSettings));
  page->setFinalPage(true);
  auto* layout = new QVBoxLayout(page);
  summary_ = new QLabel(page);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  layout->addWidget(summary_);
  layout->addStretch(1);
  more_ = new QPushButton(Str(kStrAdditionalSettings), page);
  more_->setCheckable(true);
  layout->addWidget(more_, 0, Qt::AlignLeft);
  options_ = new QWidget(page);
  auto* options_layout = new QVBoxLayout(options_);
  process_pictures_ = new QCheckBox(Str(kStrProcessPictures), options_);
  process_pictures_->setChecked(process_pictures);
  store_sources_ = new QCheckBox(Str(kStrSaveSourcesInDatabase), options_);
  options_layout->addWidget(process_pictures_);
  options_layout->addWidget(store_sources_);
  // The options stay hidden until the checkable button is pressed; its toggled signal shows or
  // hides them.
  options_->setVisible(false);
  layout->addWidget(options_);
  connect(more_, &QPushButton::toggled, options_, &QWidget::setVisible);
  return page;
}

bool CreationWizard::NameIsAccepted() {
  const QString name = name_->text();
  if (name.isEmpty()) {
    hooks_.message(Str(kStrBadName));
    return false;
  }
  // Both names are converted to code page 1251 before a case-insensitive comparison, so names that
  // differ only in letter case count as taken.
  const std::string wanted = text::Utf8ToCp1251(name.toStdString());
  for (const std::string& existing : existing_names_) {
    if (text::EqualsIgnoreCase1251(text::Utf8ToCp1251(existing), wanted)) {
      hooks_.message(Str(kStrNameExists));
      return false;
    }
  }
  return true;
}

CreationChoice CreationWizard::choice() const {
  CreationChoice c;
  c.name = name_->text().toStdString();
  c.sources = sources_->text().toStdString();
  c.folder = folder_->text().toStdString();
  // Only checked types contribute; with none checked, the list passed to CreationFilter is empty.
  QStringList lines;
  for (int i = 0; i < types_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = types_->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) lines.push_back(item->data(0, kTypeLineRole).toString());
  }
  c.filter = CreationFilter(lines).toStdString();
  c.process_pictures = process_pictures_->isChecked();
  c.store_sources = store_sources_->isChecked();
  return c;
}

void CreationWizard::ShowSummary() {
  const CreationChoice c = choice();
  // Filled piece by piece: a "%s" typed into the name stays as it is.
  const QStringList pieces = Str(kStrCreationSummary).split(QStringLiteral("%s"));
  QString text = pieces.front();
  const std::string* parts[] = {&c.name, &c.sources, &c.filter};
  // Gap i gets the name, the sources or the filter for i = 1..3, and nothing after that. For
  // example, "A %s B %s" splits into three pieces and becomes "A name B sources".
  for (qsizetype i = 1; i < pieces.size(); ++i)
    text += (i <= 3 ? QString::fromStdString(*parts[i - 1]) : QString()) + pieces[i];
  summary_->setText(text);
}

// With no finish hook, Finish always succeeds; otherwise a false from the hook keeps the wizard on
// this page.
bool CreationWizard::Finish() { return !hooks_.finish || hooks_.finish(choice()); }

}  // namespace qelix::app
