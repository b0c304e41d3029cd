// CMainDlg: the window the user works in. It owns the application state
// (engine session, settings, query history, document types) and the
// child windows: five bars in rows, the navigator and the vocabulary
// window on the left, a splitter and the text view on the right (where the
// database's contents page is placed while it is shown). Every command of
// the bars and menus comes through RunCommand(id); "Open Document" and
// "Contents" go to the document opening (app/open).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "app/qelix/doc_types.h"
#include "app/qelix/history.h"
#include "app/qelix/session.h"
#include "app/qelix/settings.h"

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressDialog;
class QSlider;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QToolBar;
class QToolButton;

namespace qelix::app {

class DatabaseCommands;
class DocumentOpening;
class Navigator;
class PictureWindow;
class SavedResults;
class SavedResultsList;
class StatusWindow;
class TextView;
class VocabularyWindow;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Start-up: the document types (false: the library is missing and the
  // message was shown), the settings and the history. Then Connect().
  bool Initialise();
  // Makes the engine object and loads the catalogue; false when the
  // engine cannot be reached (the message was shown).
  bool Connect();
  // The command line after the program name; false when the program
  // should end (a database was added).
  bool ProcessCommandLine(const QString& line);

  void RunCommand(int id);
  // Opens catalogue entries together.
  bool OpenEntries(const std::vector<int>& entries);
  // Shows the current page of the result state.
  void ShowCurrentPage();
  void RefreshStatus();

  Session& session() { return session_; }
  Settings& settings() { return settings_; }
  QueryHistory& history() { return history_; }
  const DocTypes& doc_types() const { return doc_types_; }
  QLineEdit* query_edit() const { return query_; }
  QLabel* status_label() const { return status_; }
  QSlider* slider() const { return slider_; }
  TextView* text_view() const { return text_view_; }
  Navigator* navigator() const { return navigator_; }
  VocabularyWindow* vocabulary() const { return vocabulary_; }
  QListWidget* prompter() const { return prompter_; }
  DocumentOpening& opening() const { return *opening_; }
  QAction* action(int id) const;
  const DocumentInfo& document() const { return document_; }
  SavedResults& saved_results() const { return *saved_; }
  SavedResultsList* saved_list() const { return saved_list_; }
  // Exports the found pages to the file `path`, or the found documents
  // into the folder `path`, under the progress dialog.
  bool ExportFound(const QString& path, bool to_folder);
  // The progress dialog of an export passes here at every step (tests).
  std::function<void(QProgressDialog*)> on_progress;
  std::vector<std::pair<std::string, std::string>>& filter() { return filter_; }
  // Where message boxes are routed (tests replace it to read them).
  std::function<void(const QString&)> show_message;
  // Every dialog the window opens passes here before it runs (tests).
  std::function<void(QDialog*)> on_dialog;
  // Writes the settings and the history (also done on close).
  void SaveState();
  // A message box, or a Yes/No question (true for Yes), run like every dialog.
  void Message(const QString& text);
  bool Ask(const QString& question);
  int RunDialog(QDialog* dialog);
  // Closes the open database, opening nothing.
  void CloseDatabase();
  // The small status window with `text`; hidden for an empty text.
  void ShowStatusText(const QString& text);
  // Hides the window into the notification area while the creator works
  // (minimised where the desktop has none).
  void HideToTray();
  void RestoreFromTray();
  DatabaseCommands& database_commands() const { return *database_commands_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildBars();
  QAction* MakeAction(int id, bool with_icon = true);
  void Search(int mode_command);
  void Clear();
  void Navigate(int id);
  void Sort(int command);
  void OnTopPage(uint32_t page);
  void ShowDocumentBar();
  QString PageText(uint32_t page);
  QImage Picture(int k);
  void ShowDocumentInfo();
  void ShowFilterDialog();
  void ShowSettings();
  void OpenDocument();
  void ShowContents();
  void ToggleVocabulary(bool show);
  void LogOn();
  void UpdatePrompter();
  void ChoosePrompt(const QString& text);
  void InsertIntoQuery(const QString& text);
  void MakeTray();
  void AdviseEvents();
  void OnEngineEvent(uint32_t event, uint32_t param);
  void ApplyViewSettings();
  void ToggleSavedList(bool show);
  void RefreshSlot(int slot);
  void WriteSavedResults();

  Session session_;
  Settings settings_;
  QueryHistory history_;
  DocTypes doc_types_;
  DocumentInfo document_;
  std::vector<std::pair<std::string, std::string>> filter_;
  std::map<int, QAction*> actions_;
  bool sticky_text_only_ = false;
  QString user_name_, last_server_;
  std::shared_ptr<com::IUnknown> event_sink_;
  uint32_t event_cookie_ = 0;

  QToolBar* main_bar_ = nullptr;
  QToolBar* search_bar_ = nullptr;
  QToolBar* navigation_bar_ = nullptr;
  QToolBar* document_bar_ = nullptr;
  QToolBar* format_bar_ = nullptr;
  QLineEdit* query_ = nullptr;
  QToolButton* search_button_ = nullptr;
  QMenu* find_menu_ = nullptr;
  QLabel* status_ = nullptr;
  QSlider* slider_ = nullptr;
  QToolButton* doc_icon_ = nullptr;
  QToolButton* doc_name_ = nullptr;
  QToolButton* doc_folder_ = nullptr;
  QLabel* doc_size_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QStackedWidget* left_ = nullptr;
  Navigator* navigator_ = nullptr;
  VocabularyWindow* vocabulary_ = nullptr;
  TextView* text_view_ = nullptr;
  QListWidget* prompter_ = nullptr;
  StatusWindow* status_window_ = nullptr;
  PictureWindow* picture_window_ = nullptr;
  std::unique_ptr<DocumentOpening> opening_;
  std::unique_ptr<SavedResults> saved_;
  SavedResultsList* saved_list_ = nullptr;
  std::unique_ptr<DatabaseCommands> database_commands_;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace qelix::app
