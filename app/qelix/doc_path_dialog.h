// "Select path to documents": the sources of a new database. The "Files"
// tab is the folder tree with a check box on every folder; the "Mail" tab
// shows the desktop's mail store as the mail source walks it (on a worker
// thread, so the dialog stays usable), folder by folder with their
// messages, and "Include found mail in creating database" adds the mail
// source "mail:". sources() is the checked folders and the mail source,
// separated by ";".
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QTabWidget;
class QTreeView;
class QTreeWidget;

namespace qelix::app {

class CheckableFolders;

class DocPathDialog : public QDialog {
  Q_OBJECT

 public:
  // `sources`: the list the dialog starts from (";"-separated).
  explicit DocPathDialog(const QString& sources, QWidget* parent = nullptr);
  ~DocPathDialog() override;

  QString sources() const;
  // Checks or unchecks a folder of the "Files" tree.
  void SetFolderChecked(const QString& folder, bool checked);

  QTabWidget* tabs() const { return tabs_; }
  QTreeView* folders() const { return folders_; }
  QTreeWidget* mail() const { return mail_; }
  QCheckBox* include_mail() const { return include_mail_; }
  // Whether the mail walk has ended and the tree is filled.
  bool mail_listed() const { return mail_listed_; }

 private:
  struct MailFolderNode;
  void StartMailWalk();
  void ShowMail(const std::vector<MailFolderNode>& folders);

  QTabWidget* tabs_ = nullptr;
  CheckableFolders* model_ = nullptr;
  QTreeView* folders_ = nullptr;
  QTreeWidget* mail_ = nullptr;
  QCheckBox* include_mail_ = nullptr;
  bool mail_listed_ = false;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread walker_;
};

}  // namespace qelix::app
