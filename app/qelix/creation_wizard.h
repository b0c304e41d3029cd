// "Database creation": the wizard that gathers a new database's sources,
// folder, document types, name and options. Its pages check the name as
// the user goes; Finish hands the choice to `Hooks::finish`, which adds the
// catalogue entry, and stays on the last page when that is refused.
#pragma once

#include <QWizard>
#include <functional>
#include <string>
#include <vector>

#include "app/qelix/doc_types.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace qelix::app {

struct CreationChoice {
  std::string name;
  std::string sources;  // ";"-separated
  std::string folder;   // where the database's folder is made
  std::string filter;   // the extension list
  bool process_pictures = false;
  bool store_sources = false;
};

class CreationWizard : public QWizard {
  Q_OBJECT

 public:
  enum PageId { kSettingsPage, kNamePage, kFinishPage };

  struct Hooks {
    std::function<void(const QString&)> message;
    // "...": the source list chosen from `current`; empty when cancelled.
    std::function<QString(const QString& current)> choose_sources;
    // Finish: false keeps the wizard open (the message was shown).
    std::function<bool(const CreationChoice&)> finish;
  };

  CreationWizard(const DocTypes& types, const std::vector<std::string>& existing, const std::string& database_folder,
                 bool process_pictures, Hooks hooks, QWidget* parent = nullptr);

  CreationChoice choice() const;

  QLineEdit* sources() const { return sources_; }
  QPushButton* browse_sources() const { return browse_sources_; }
  QLineEdit* folder() const { return folder_; }
  QTreeWidget* types() const { return types_; }
  QLineEdit* name() const { return name_; }
  QListWidget* existing() const { return existing_; }
  QLabel* summary() const { return summary_; }
  QPushButton* more() const { return more_; }
  QWidget* options() const { return options_; }
  QCheckBox* process_pictures() const { return process_pictures_; }
  QCheckBox* store_sources() const { return store_sources_; }

 private:
  class NamePage;
  class FinishPage;

  QWizardPage* MakeSettingsPage(const DocTypes& types, const std::string& database_folder);
  QWizardPage* MakeNamePage(const std::vector<std::string>& existing);
  QWizardPage* MakeFinishPage(bool process_pictures);
  bool NameIsAccepted();
  void ShowSummary();
  bool Finish();

  Hooks hooks_;
  std::vector<std::string> existing_names_;
  QLineEdit* sources_ = nullptr;
  QPushButton* browse_sources_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QTreeWidget* types_ = nullptr;
  QLineEdit* name_ = nullptr;
  QListWidget* existing_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* more_ = nullptr;
  QWidget* options_ = nullptr;
  QCheckBox* process_pictures_ = nullptr;
  QCheckBox* store_sources_ = nullptr;
};

}  // namespace qelix::app
