// The "Service" sheet: import a database file, merge two databases, export
// a database's files, save the search results. It only gathers what each page asks; the window runs
// the page that was showing when OK was pressed. The sheet reopens on the
// page used last.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace qelix::app {

class ExportPage;

class ServiceSheet : public QDialog {
  Q_OBJECT
 public:
  enum Page { kImport = 0, kMerge = 1, kExport = 2, kSaveResults = 3 };

  // `names`: the catalogue's database names for the choosers.
  explicit ServiceSheet(const std::vector<std::string>& names, QWidget* parent = nullptr);
  Page page() const;
  QTabWidget* tabs() const { return tabs_; }

  // Import
  QLineEdit* import_file() const { return import_file_; }
  QLineEdit* import_name() const { return import_name_; }
  QLineEdit* import_sources() const { return import_sources_; }
  // Merge
  QComboBox* source1() const { return source1_; }
  QComboBox* source2() const { return source2_; }
  QRadioButton* new_target() const { return new_target_; }
  QLineEdit* new_name() const { return new_name_; }
  QRadioButton* existing_target() const { return existing_target_; }
  QComboBox* existing_name() const { return existing_name_; }
  QCheckBox* delete_sources() const { return delete_sources_; }
  // Export
  QComboBox* export_name() const { return export_name_; }
  QLineEdit* export_target() const { return export_target_; }
  QCheckBox* include_sources() const { return include_sources_; }
  // Save Search Results
  ExportPage* save_results() const { return save_results_; }

 private:
  QWidget* MakeImportPage();
  QWidget* MakeMergePage(const std::vector<std::string>& names);
  QWidget* MakeExportPage(const std::vector<std::string>& names);

  QTabWidget* tabs_;
  QLineEdit *import_file_, *import_name_, *import_sources_;
  QComboBox *source1_, *source2_, *existing_name_;
  QRadioButton *new_target_, *existing_target_;
  QLineEdit* new_name_;
  QCheckBox* delete_sources_;
  QComboBox* export_name_;
  QLineEdit* export_target_;
  QCheckBox* include_sources_;
  ExportPage* save_results_;
};

}  // namespace qelix::app
