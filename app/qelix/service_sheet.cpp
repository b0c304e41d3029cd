/*
 * Builds the four-tab service dialog and exposes its widgets through accessors so the caller reads
 * the choices after the dialog closes. The tab order matches the Page enum, so page() is a cast of
 * the current index. A file-scope index remembers the last tab across instances. The import page
 * proposes a database name from the chosen file, and the merge page enables only the target field
 * that matches the selected radio button.
 */
#include "app/qelix/service_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/qelix/export_page.h"
#include "app/qelix/strings.h"

namespace qelix::app {

namespace {

// The page shown last, for the next time the sheet opens.
int last_page = ServiceSheet::kImport;

// Editable, so a name not in the catalogue can be typed.
QComboBox* NameChooser(const std::vector<std::string>& names, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  for (const std::string& name : names) box->addItem(QString::fromStdString(name));
  return box;
}

// An edit with "..." that fills it from `choose`.
QHBoxLayout* WithBrowse(QLineEdit* edit, std::function<QString(const QString&)> choose) {
  auto* browse = new QPushButton(QStringLiteral("..."), edit->parentWidget());
  browse->setFixedWidth(32);
  // The chooser starts at the edit's current text. An empty answer, as from a cancelled dialog,
  // leaves the text unchanged.
  QObject::connect(browse, &QPushButton::clicked, edit, [edit, choose] {
    const QString chosen = choose(edit->text());
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  auto* line = new QHBoxLayout();
  line->addWidget(edit, 1);
  line->addWidget(browse);
  return line;
}

}  // namespace

ServiceSheet::ServiceSheet(const std::vector<std::string>& names, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Str(kStrService));
  tabs_ = new QTabWidget(this);
  tabs_->addTab(MakeImportPage(), Str(kStrImportPage));
  tabs_->addTab(MakeMergePage(names), Str(kStrMergePage));
  tabs_->addTab(MakeExportPage(names), Str(kStrExportPage));
  save_results_ = new ExportPage(this);
  tabs_->addTab(save_results_, Str(kStrSaveResultsPage));
  // Opens on the tab that was current when any earlier sheet was last changed, because `last_page`
  // is shared by all instances.
  tabs_->setCurrentIndex(last_page);
  connect(tabs_, &QTabWidget::currentChanged, this, [](int index) { last_page = index; });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addWidget(buttons);
  resize(600, 300);
}

ServiceSheet::Page ServiceSheet::page() const { return static_cast<Page>(tabs_->currentIndex()); }

QWidget* ServiceSheet::MakeImportPage() {
  auto* page = new QWidget(this);
  import_file_ = new QLineEdit(page);
  import_name_ = new QLineEdit(page);
  import_sources_ = new QLineEdit(page);
  auto* form = new QFormLayout(page);
  form->addRow(Str(kStrDatabaseSource), WithBrowse(import_file_, [this](const QString& at) {
                 return QFileDialog::getOpenFileName(this, Str(kStrDatabaseSource), at,
                                                     Str(kStrKvrFilter) + QStringLiteral(";;"));
               }));
  form->addRow(Str(kStrDatabaseName), import_name_);
  form->addRow(Str(kStrPathToSources), WithBrowse(import_sources_, [this](const QString& at) {
                 return QFileDialog::getExistingDirectory(this, Str(kStrPathToSources), at);
               }));
  // The file's name is the name offered for the database.
  connect(import_file_, &QLineEdit::textChanged, this, [this](const QString& file) {
    // isModified is set only by user typing, and setText clears it, so the name follows the file
    // until the user edits the name.
    if (import_name_->isModified()) return;
    // completeBaseName drops only the last suffix: "dir/base.kvr" gives "base", "a.b.kvr" gives
    // "a.b".
    import_name_->setText(QFileInfo(file).completeBaseName());
  });
  return page;
}

QWidget* ServiceSheet::MakeMergePage(const std::vector<std::string>& names) {
  auto* page = new QWidget(this);
  source1_ = NameChooser(names, page);
  source2_ = NameChooser(names, page);
  // The second source starts on the second name so that the two defaults differ when there are two
  // or more.
  if (names.size() > 1) source2_->setCurrentIndex(1);
  new_target_ = new QRadioButton(Str(kStrNewTarget), page);
  new_name_ = new QLineEdit(page);
  existing_target_ = new QRadioButton(Str(kStrExistingTarget), page);
  existing_name_ = NameChooser(names, page);
  delete_sources_ = new QCheckBox(Str(kStrDeleteSources), page);
  new_target_->setChecked(true);
  // Starts disabled to match the new-target radio being checked; the toggled handler keeps the two
  // fields opposite after that.
  existing_name_->setEnabled(false);
  // Only one radio is connected: radios in the same parent are auto-exclusive, so checking the
  // other one also toggles this one off.
  connect(new_target_, &QRadioButton::toggled, this, [this](bool on) {
    new_name_->setEnabled(on);
    existing_name_->setEnabled(!on);
  });
  auto* form = new QFormLayout(page);
  form->addRow(Str(kStrSource1), source1_);
  form->addRow(Str(kStrSource2), source2_);
  form->addRow(new_target_, new_name_);
  form->addRow(existing_target_, existing_name_);
  form->addRow(delete_sources_);
  return page;
}

QWidget* ServiceSheet::MakeExportPage(const std::vector<std::string>& names) {
  auto* page = new QWidget(this);
  export_name_ = NameChooser(names, page);
  export_target_ = new QLineEdit(page);
  include_sources_ = new QCheckBox(Str(kStrIncludeSources), page);
  auto* form = new QFormLayout(page);
  form->addRow(Str(kStrDatabaseName), export_name_);
  form->addRow(Str(kStrTargetPath), WithBrowse(export_target_, [this](const QString& at) {
                 return QFileDialog::getExistingDirectory(this, Str(kStrTargetPath), at);
               }));
  form->addRow(include_sources_);
  return page;
}

}  // namespace qelix::app
