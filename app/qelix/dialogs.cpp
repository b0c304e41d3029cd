/*
 * Builds the main window's small dialogs from Qt widgets. Each constructor creates its widgets as
 * children and lays them out, and accessors hand widgets or values back to the caller after
 * exec(). FilterDialog pairs a field list from SplitFields with the current values and returns
 * every row through pairs(). StatusWindow shows one line of text and pumps the event loop so it
 * paints at once, and AskAddDatabase runs its own modal question and returns true for Yes.
 */
#include "app/qelix/dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/qelix/status_text.h"
#include "app/qelix/strings.h"

namespace qelix::app {

LogonDialog::LogonDialog(const QString& login, const QString& server, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Str(kStrLogonTitle));
  login_ = new QLineEdit(login, this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  server_ = new QLineEdit(server, this);
  auto* form = new QFormLayout();
  form->addRow(Str(kStrLogin), login_);
  form->addRow(Str(kStrPassword), password_);
  form->addRow(Str(kStrServer), server_);
  // Ok accepts and Exit rejects, so exec() tells the caller whether to log on or quit.
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(Str(kStrOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(Str(kStrExit), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

QString LogonDialog::server() const { return server_->text(); }
// Only the password is cleared; login and server keep what was typed.
void LogonDialog::ClearPassword() { password_->clear(); }

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Str(kStrAbout));
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/qelix/icons/qelix.svg")).pixmap(64, 64));
  // The name is set as rich text so the <b> markup renders bold.
  auto* name = new QLabel(QStringLiteral("<b>%1</b>").arg(Str(kStrProductName)), this);
  auto* version = new QLabel(Str(kStrVersion), this);
  auto* help = new QPushButton(Str(kStrHelpContents), this);
  auto* license = new QPushButton(Str(kStrLicense), this);
  // There is no help file or licence text installed yet.
  help->setEnabled(false);
  license->setEnabled(false);
  auto* ok = new QPushButton(Str(kStrOk), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* text = new QVBoxLayout();
  text->addWidget(name);
  text->addWidget(version);
  text->addStretch(1);
  auto* top = new QHBoxLayout();
  top->addWidget(icon);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(help);
  buttons->addWidget(license);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
}

DocumentInfoDialog::DocumentInfoDialog(const DocumentInfo& doc, const QIcon& icon, const QString& type_name,
                                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Str(kStrDocumentInformation));
  auto* picture = new QLabel(this);
  picture->setPixmap(icon.pixmap(32, 32));
  QString size = SizeText(doc.size, doc.text_pages);
  // Only a size wrapped in parentheses at both ends loses them, so "(abc)" becomes "abc"; any
  // other text is shown exactly as SizeText returned it.
  if (size.startsWith('(') && size.endsWith(')')) size = size.mid(1, size.size() - 2);
  const QString file = QString::fromStdString(doc.file);
  const int dot = file.lastIndexOf('.');
  auto* form = new QFormLayout();
  // The file name loses its last extension, so "report.final.pdf" shows "report.final". With no
  // dot, or only a leading dot as in ".profile", the name stays whole.
  form->addRow(Str(kStrInfoFile), new QLabel(dot > 0 ? file.left(dot) : file, this));
  auto* path_row = new QHBoxLayout();
  auto* path = new QLabel(QString::fromStdString(doc.folder), this);
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* explore = new QPushButton(QStringLiteral("..."), this);
  explore->setFixedWidth(32);
  path_row->addWidget(path, 1);
  path_row->addWidget(explore);
  form->addRow(Str(kStrInfoPath), path_row);
  form->addRow(Str(kStrInfoSize), new QLabel(size, this));
  form->addRow(Str(kStrInfoType), new QLabel(type_name, this));
  form->addRow(Str(kStrInfoModified), new QLabel(QString::fromStdString(doc.write_time), this));
  const QString folder = QString::fromStdString(doc.folder);
  connect(explore, &QPushButton::clicked, this, [folder] {
    // The folder goes to the desktop as one argument: no shell sees it.
    if (!folder.isEmpty()) QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
  });

  parameters_ = new QTreeWidget(this);
  parameters_->setRootIsDecorated(false);
  parameters_->setHeaderLabels({Str(kStrParamP), Str(kStrParamV)});
  parameters_->setColumnWidth(0, 100);
  parameters_->setColumnWidth(1, 200);
  // The database row is added only when the document names one, and it always comes first; the
  // parameters follow in their stored order.
  if (!doc.database.empty())
    new QTreeWidgetItem(parameters_, {Str(kStrDataBase), QString::fromStdString(doc.database)});
  for (const auto& [name, value] : doc.params)
    new QTreeWidgetItem(parameters_, {QString::fromStdString(name), QString::fromStdString(value)});

  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* top = new QHBoxLayout();
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(form, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(new QLabel(Str(kStrDocumentParameters), this));
  layout->addWidget(parameters_, 1);
  layout->addWidget(ok);
  resize(460, 380);
}

// Each '\n' ends a field, a trailing '\r' is dropped and empty fields are skipped, so
// "a\r\nb\n\nc\n" gives a, b and c. An empty list gives no fields.
std::vector<std::string> SplitFields(const std::string& list) {
  std::vector<std::string> fields;
  size_t at = 0;
  // The <= lets the text after the last '\n' be read: find returns npos there and min clamps it to
  // the end, after which at passes the size and the loop stops.
  while (at <= list.size()) {
    const size_t end = std::min(list.find('\n', at), list.size());
    std::string field = list.substr(at, end - at);
    if (!field.empty() && field.back() == '\r') field.pop_back();
    if (!field.empty()) fields.push_back(field);
    at = end + 1;
  }
  return fields;
}

FilterDialog::FilterDialog(const std::vector<std::string>& fields,
                           const std::vector<std::pair<std::string, std::string>>& current, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Str(kStrFilteredSearch));
  auto* help = new QLabel(Str(kStrFilterHelp), this);
  help->setWordWrap(true);
  // One row per field: column 0 holds the name, column 1 its value.
  table_ = new QTableWidget(static_cast<int>(fields.size()), 2, this);
  table_->setHorizontalHeaderLabels({Str(kStrFieldName), Str(kStrFieldValue)});
  table_->setColumnWidth(0, 80);
  table_->setColumnWidth(1, 280);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setShowGrid(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::DoubleClicked);
  for (size_t i = 0; i < fields.size(); ++i) {
    auto* name = new QTableWidgetItem(QString::fromStdString(fields[i]));
    // The name column is read-only; only values can be edited.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    table_->setItem(static_cast<int>(i), 0, name);
    std::string value;
    // When current holds the same field more than once, the last pair wins; fields absent from
    // current start empty.
    for (const auto& [n, v] : current) {
      if (n == fields[i]) value = v;
    }
    table_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::fromStdString(value)));
  }
  // A click anywhere in a row, its name included, opens the editor on that row's value.
  connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { table_->editItem(table_->item(row, 1)); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* clear = buttons->addButton(Str(kStrClearAll), QDialogButtonBox::ResetRole);
  connect(clear, &QPushButton::clicked, this, [this] {
    // Clearing only changes the table; the caller sees the empty values only if OK follows.
    for (int row = 0; row < table_->rowCount(); ++row) table_->item(row, 1)->setText(QString());
  });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The editor's text goes back into its row before the values are read.
    table_->setCurrentItem(nullptr);
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(help);
  layout->addWidget(table_, 1);
  layout->addWidget(buttons);
  resize(420, 320);
}

std::vector<std::pair<std::string, std::string>> FilterDialog::pairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  // Every row is returned, empty values included, in the order of the fields given to the
  // constructor.
  for (int row = 0; row < table_->rowCount(); ++row)
    out.emplace_back(table_->item(row, 0)->text().toStdString(), table_->item(row, 1)->text().toStdString());
  return out;
}

// A frameless tool window: no title bar, floating above its parent.
StatusWindow::StatusWindow(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool) {
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/qelix/icons/qelix.svg")).pixmap(32, 32));
  text_ = new QLabel(this);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(icon);
  layout->addWidget(text_, 1);
  setMinimumWidth(260);
}

void StatusWindow::ShowText(const QString& text) {
  text_->setText(text);
  // Recentred over the parent on each call, after the new text is set.
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  show();
  raise();
  // Paints the window now while holding back user input, so the text shows even when the caller
  // blocks right after.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool AskAddDatabase(QWidget* parent, const QString& path, const QString& name) {
  QDialog dialog(parent);
  dialog.setWindowTitle(Str(kStrAddingDatabase));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(Str(kStrAddQuestion), &dialog));
  // Path and name are HTML-escaped because the <b> markup makes these labels rich text.
  layout->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(path.toHtmlEscaped()), &dialog));
  layout->addWidget(new QLabel(Str(kStrAddNamed), &dialog));
  layout->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped()), &dialog));
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(Str(kStrYes), QDialogButtonBox::YesRole);
  buttons->addButton(Str(kStrNo), QDialogButtonBox::NoRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // YesRole emits accepted and NoRole rejected, and closing the dialog also rejects, so only Yes
  // returns true.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qelix::app
