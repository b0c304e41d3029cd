/*
 * Builds and drives the main search window. The constructor lays out four bars, the navigator or
 * the vocabulary on the left and the text view on the right, and routes every bar and menu action
 * by its command id through RunCommand. Initialise, Connect and ProcessCommandLine run once, in
 * that order, before the event loop. After that, a search fills session_.result(), the navigator
 * lists it, and ShowCurrentPage and PageText feed the text view page by page. Engine events may
 * come from another thread and are posted back here; saved result slots are written when a
 * database changes and when the window closes.
 */
#include "app/qelix/main_window.h"

#include <unistd.h>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSlider>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/open/document_opening.h"
#include "app/qelix/commands.h"
#include "app/qelix/database_commands.h"
#include "app/qelix/dialogs.h"
#include "app/qelix/navigator.h"
#include "app/qelix/picture_window.h"
#include "app/qelix/result_export.h"
#include "app/qelix/saved_results.h"
#include "app/qelix/saved_results_list.h"
#include "app/qelix/settings_sheet.h"
#include "app/qelix/status_text.h"
#include "app/qelix/strings.h"
#include "app/qelix/text_view.h"
#include "app/qelix/vocabulary_window.h"
#include "common/text/text.h"

// The icons are compiled into the library: a static library's resources
// are registered by hand.
static void InitResources() { Q_INIT_RESOURCE(qelix); }

namespace qelix::app {

namespace {

// Starting width of the left pane in the splitter, set beside 900 for the text view.
constexpr int kSplitterStart = 200;
// Fixed height of the prompter list that opens under the query edit.
constexpr int kPrompterHeight = 80;

QIcon CommandIcon(const Command* command) {
  // A missing command, or one with an empty icon name, gives an empty icon.
  if (!command || !*command->icon) return QIcon();
  return QIcon(QStringLiteral(":/qelix/icons/%1.svg").arg(QString::fromUtf8(command->icon)));
}

// The engine's events, handed to the window's thread.
class EngineEvents : public IKVREvents {
 public:
  explicit EngineEvents(QPointer<MainWindow> window,
                        std::function<void(MainWindow*, uint32_t, uint32_t)> handler)
      : window_(std::move(window)), handler_(std::move(handler)) {}
  // Returns itself only for its own interface and for IUnknown.
  void* QueryInterface(const com::Guid& iid) override {
    return iid == IKVREvents::kIid || iid == com::IUnknown::kIid ? this : nullptr;
  }
  HRESULT Notify(uint32_t event, uint32_t param, uint32_t) override {
    // The window pointer and handler are copied into the queued call. QPointer becomes null if the
    // window is destroyed before the call runs, which is why the call checks again when it runs.
    QPointer<MainWindow> window = window_;
    auto handler = handler_;
    if (window)
      QMetaObject::invokeMethod(
          window, [window, handler, event, param] { if (window) handler(window, event, param); },
          Qt::QueuedConnection);
    return com::S_OK;
  }

 private:
  QPointer<MainWindow> window_;
  std::function<void(MainWindow*, uint32_t, uint32_t)> handler_;
};

// Deletes what an earlier run left in the private temporary folder.
void CleanTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::error_code ignored;
  // Uses TMPDIR when it is set and non-empty, else /tmp. A missing folder gives an empty
  // iteration, because the error goes into the ignored code.
  const std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "KVRTM";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  InitResources();
  setWindowIcon(QIcon(QStringLiteral(":/qelix/icons/qelix.svg")));
  setMinimumSize(640, 480);
  resize(1100, 760);
  // saved_ must exist before BuildBars, which hands *saved_ to the saved results list.
  saved_ = std::make_unique<SavedResults>(session_);
  BuildBars();
  status_window_ = new StatusWindow(this);
  picture_window_ = new PictureWindow(this);
  // The hooks hold a guarded pointer, so a hook that fires after the window is gone does nothing.
  QPointer<MainWindow> self(this);
  opening_ = std::make_unique<DocumentOpening>(DocumentOpening::Hooks{
      // Faults found on the opening thread reach the window on its own.
      [self](const std::string& message) {
        // Posted to the application object so that the message box opens on the GUI thread.
        QMetaObject::invokeMethod(qApp, [self, text = QString::fromStdString(message)] {
          if (self) self->Message(text);
        });
      },
      [self](bool shown) {
        if (!self) return;
        if (shown) self->status_window_->ShowText(Str(kStrLoadingDocument));
        else self->status_window_->hide();
      }});
  database_commands_ = std::make_unique<DatabaseCommands>(*this);
  // Installed on the whole application, so key presses in every child widget pass through
  // eventFilter.
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  opening_.reset();  // waits for an opening, closes the contents viewer
  // The navigator's connection refers to the session's client: it goes first.
  navigator_->SetConnection(nullptr);
  // Unadvises only when AdviseEvents kept a sink, using the cookie that Advise returned.
  if (event_sink_ && session_.client()) {
    if (auto point = com::QueryInterface<com::IConnectionPoint>(session_.client()->flat_object()))
      point->Unadvise(event_cookie_);
  }
}

QAction* MainWindow::action(int id) const {
  auto it = actions_.find(id);
  // Null for any id that MakeAction never created.
  return it == actions_.end() ? nullptr : it->second;
}

QAction* MainWindow::MakeAction(int id, bool with_icon) {
  const Command* command = FindCommand(id);
  // The caption comes from the string table at kCommandTextBase + id and the tips from
  // kCommandTipBase + id. The object name "cmd<id>" identifies the action by its command.
  auto* a = new QAction(with_icon ? CommandIcon(command) : QIcon(), Str(kCommandTextBase + id), this);
  a->setToolTip(Str(kCommandTipBase + id));
  a->setStatusTip(Str(kCommandTipBase + id));
  a->setObjectName(QStringLiteral("cmd%1").arg(id));
  // While the creator works, the bars and menus do nothing.
  connect(a, &QAction::triggered, this, [this, id] {
    if (!database_commands_->CreatorBusy()) RunCommand(id);
  });
  // A second action made for the same id replaces the first one in the map.
  actions_[id] = a;
  return a;
}

void MainWindow::BuildBars() {
  auto* central = new QWidget(this);
  auto* rows = new QVBoxLayout(central);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  // Row 1: the main bar, "Help" at the right edge.
  main_bar_ = new QToolBar(central);
  main_bar_->setIconSize(QSize(32, 32));
  main_bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (int id : {kCmdNew, kCmdOpen, kCmdUpdateDb, kCmdManage, kCmdInfo, kCmdSettings, kCmdOpenDocument, kCmdContents})
    main_bar_->addAction(MakeAction(id));
  auto* spring = new QWidget(main_bar_);
  spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  main_bar_->addWidget(spring);
  auto* help = new QToolButton(main_bar_);
  help->setDefaultAction(MakeAction(kCmdHelp));
  help->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  help->setIconSize(QSize(32, 32));
  // The button itself runs Help, and its arrow opens the menu built below.
  help->setPopupMode(QToolButton::MenuButtonPopup);
  // Commands that no bar carries are offered under "Help".
  auto* more = new QMenu(help);
  more->addAction(MakeAction(kCmdAbout, false));
  more->addAction(MakeAction(kCmdVocabulary, false));
  more->addAction(MakeAction(kCmdLogOn, false));
  more->addAction(MakeAction(kCmdUpdate, false));
  more->addSeparator();
  more->addAction(MakeAction(kCmdExit, false));
  help->setMenu(more);
  main_bar_->addWidget(help);
  rows->addWidget(main_bar_);

  // Row 2: the search bar.
  search_bar_ = new QToolBar(central);
  search_bar_->setIconSize(QSize(20, 20));
  for (int id : {kCmdSaveResult, kCmdFindDialog, kCmdDeleteResults}) search_bar_->addAction(MakeAction(id));
  query_ = new QLineEdit(search_bar_);
  query_->setObjectName(QStringLiteral("query"));
  query_->setMinimumWidth(80);
  query_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  search_bar_->addWidget(query_);
  search_button_ = new QToolButton(search_bar_);
  search_button_->setDefaultAction(MakeAction(kCmdSearch));
  search_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  search_button_->setPopupMode(QToolButton::MenuButtonPopup);
  find_menu_ = new QMenu(search_button_);
  // An extra checkable entry that clears the sticky text-only mode and runs a plain search. Search
  // finds it again by its object name to move the check mark.
  auto* find_anywhere = new QAction(Str(kCommandTipBase + kCmdSearch), find_menu_);
  find_anywhere->setCheckable(true);
  find_anywhere->setChecked(true);
  find_anywhere->setObjectName(QStringLiteral("findAnywhere"));
  connect(find_anywhere, &QAction::triggered, this, [this] {
    sticky_text_only_ = false;
    RunCommand(kCmdSearch);
  });
  find_menu_->addAction(find_anywhere);
  for (int id : {kCmdFindTextOnly, kCmdFindInFound, kCmdFindWordsOrder, kCmdFindPictures, kCmdFindByFields}) {
    QAction* a = MakeAction(id, false);
    // Only text-only is checkable, because it is the one mode that stays on across searches.
    if (id == kCmdFindTextOnly) a->setCheckable(true);
    find_menu_->addAction(a);
  }
  search_button_->setMenu(find_menu_);
  search_bar_->addWidget(search_button_);
  auto* clear = new QToolButton(search_bar_);
  clear->setDefaultAction(MakeAction(kCmdClear));
  clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  search_bar_->addWidget(clear);
  rows->addWidget(search_bar_);

  // Row 3: the distance slider, then the navigation bar with the status text.
  auto* row3 = new QHBoxLayout();
  row3->setSpacing(0);
  slider_ = new QSlider(Qt::Horizontal, central);
  slider_->setObjectName(QStringLiteral("distance"));
  slider_->setRange(0, 100);
  slider_->setFixedWidth(120);
  connect(slider_, &QSlider::valueChanged, this, [this](int p) {
    // Every slider move rewrites the stored distance, and the tooltip shows the converted value.
    settings_.search_dist = DistanceFromSlider(p);
    slider_->setToolTip(QString::number(settings_.search_dist));
  });
  navigation_bar_ = new QToolBar(central);
  navigation_bar_->setIconSize(QSize(24, 24));
  status_ = new QLabel(Str(kStrNothingFound), navigation_bar_);
  status_->setObjectName(QStringLiteral("status"));
  status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  status_->setContentsMargins(6, 0, 6, 0);
  navigation_bar_->addWidget(status_);
  for (int id : {kCmdFirstFound, kCmdPreviousDocument, kCmdPreviousPage, kCmdNextPage, kCmdNextDocument, kCmdLastFound})
    navigation_bar_->addAction(MakeAction(id));
  row3->addWidget(slider_);
  row3->addWidget(navigation_bar_, 1);
  rows->addLayout(row3);

  // Row 4: the document bar, the format bar at its right end.
  auto* row4 = new QHBoxLayout();
  row4->setSpacing(0);
  document_bar_ = new QToolBar(central);
  document_bar_->setIconSize(QSize(20, 20));
  doc_icon_ = new QToolButton(document_bar_);
  doc_icon_->setDefaultAction(MakeAction(kCmdDocInfo));
  doc_icon_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  document_bar_->addWidget(doc_icon_);
  QFont italic = font();
  italic.setItalic(true);
  // The name and folder labels behave alike: italic, flat, and a click opens the document.
  for (QToolButton** label : {&doc_name_, &doc_folder_}) {
    *label = new QToolButton(document_bar_);
    (*label)->setAutoRaise(true);
    (*label)->setFont(italic);
    (*label)->setToolTip(Str(kCommandTipBase + kCmdOpenDocument));
    connect(*label, &QToolButton::clicked, this, [this] { RunCommand(kCmdOpenDocument); });
    document_bar_->addWidget(*label);
  }
  doc_name_->setObjectName(QStringLiteral("docName"));
  doc_folder_->setObjectName(QStringLiteral("docFolder"));
  doc_size_ = new QLabel(document_bar_);
  doc_size_->setObjectName(QStringLiteral("docSize"));
  document_bar_->addWidget(doc_size_);
  format_bar_ = new QToolBar(central);
  format_bar_->setIconSize(QSize(16, 16));
  // Each group makes its three modes exclusive; ApplyViewSettings and RunCommand check the one in
  // force.
  auto* cr_modes = new QActionGroup(this);
  for (int id : {kCmdWordWrap, kCmdShowWraps, kCmdHideWraps}) {
    QAction* a = MakeAction(id);
    a->setCheckable(true);
    cr_modes->addAction(a);
    format_bar_->addAction(a);
  }
  format_bar_->addSeparator();
  auto* picture_modes = new QActionGroup(this);
  for (int id : {kCmdPictureLinks, kCmdShowPictures, kCmdNoPictures}) {
    QAction* a = MakeAction(id);
    a->setCheckable(true);
    picture_modes->addAction(a);
    format_bar_->addAction(a);
  }
  row4->addWidget(document_bar_, 1);
  row4->addWidget(format_bar_);
  rows->addLayout(row4);

  // The rest: navigator (or vocabulary) | splitter | text view.
  splitter_ = new QSplitter(Qt::Horizontal, central);
  splitter_->setHandleWidth(4);
  left_ = new QStackedWidget(splitter_);
  navigator_ = new Navigator(left_);
  vocabulary_ = new VocabularyWindow(left_);
  left_->addWidget(navigator_);
  left_->addWidget(vocabulary_);
  // The text view's place, shared with the contents window when shown.
  auto* text_place = new QWidget(splitter_);
  auto* stack = new QStackedLayout(text_place);
  // StackAll keeps every page of the layout visible, so another widget can lie over the text view.
  stack->setStackingMode(QStackedLayout::StackAll);
  text_view_ = new TextView(text_place);
  stack->addWidget(text_view_);
  splitter_->addWidget(left_);
  splitter_->addWidget(text_place);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kSplitterStart, 900});
  rows->addWidget(splitter_, 1);
  setCentralWidget(central);

  // The text view pulls page text and pictures on demand through these two callbacks.
  text_view_->SetFetch([this](uint32_t page) { return PageText(page); }, [this](int k) { return Picture(k); });
  text_view_->SetContextActions({action(kCmdFirstFound), action(kCmdPreviousDocument), action(kCmdPreviousPage),
                                 action(kCmdNextPage), action(kCmdNextDocument), action(kCmdLastFound),
                                 action(kCmdDocInfo), action(kCmdOpenDocument)});
  connect(text_view_, &TextView::TopPageChanged, this, &MainWindow::OnTopPage);
  connect(text_view_, &TextView::InsertInRequest, this, &MainWindow::InsertIntoQuery);
  // A click on picture k opens the picture window on the same image that Picture reads.
  connect(text_view_, &TextView::PictureClicked, this, [this](int k) { picture_window_->ShowPicture(Picture(k), k); });
  connect(navigator_, &Navigator::PageSelected, this, [this](uint32_t page) {
    // A page picked in the navigator becomes the current page before it is shown.
    session_.result().current_page = page;
    ShowCurrentPage();
  });
  connect(navigator_, &Navigator::SortRequested, this, &MainWindow::Sort);
  connect(vocabulary_, &VocabularyWindow::WordChosen, this, [this](const QString& word) {
    // The word is padded with blanks so it does not run into the words around it.
    query_->insert(QStringLiteral(" ") + word + QStringLiteral(" "));
    query_->setFocus();
  });
  connect(vocabulary_, &VocabularyWindow::RollUp, this, [this] { ToggleVocabulary(false); });
  connect(vocabulary_, &VocabularyWindow::EscapePressed, this, [this] { RunCommand(kCmdClear); });

  // The prompter lies over the window, under the query edit.
  prompter_ = new QListWidget(this);
  prompter_->setObjectName(QStringLiteral("prompter"));
  prompter_->setFocusPolicy(Qt::NoFocus);
  prompter_->setContextMenuPolicy(Qt::CustomContextMenu);
  prompter_->hide();
  connect(query_, &QLineEdit::textEdited, this, [this] { UpdatePrompter(); });
  connect(prompter_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ChoosePrompt(item->text()); });
  connect(prompter_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QListWidgetItem* item = prompter_->itemAt(at);
    if (!item) return;
    QMenu menu(this);
    // Removes the entry from the history and its row from the list; the list hides once it is
    // empty.
    menu.addAction(Str(kStrDelete), this, [this, item] {
      history_.Remove(item->text().toStdString());
      delete item;
      if (prompter_->count() == 0) prompter_->hide();
    });
    menu.exec(prompter_->mapToGlobal(at));
  });

  saved_list_ = new SavedResultsList(*saved_, this);
  saved_list_->hide();
  connect(saved_list_, &SavedResultsList::RefreshRequested, this, &MainWindow::RefreshSlot);
  connect(saved_list_, &SavedResultsList::PlaceInRequest, this, &MainWindow::InsertIntoQuery);
}

void MainWindow::ToggleSavedList(bool show) {
  if (!show) {
    saved_list_->hide();
    return;
  }
  const QPoint at = search_bar_->mapTo(this, QPoint(0, search_bar_->height()));
  // The list is placed just under the search bar. It is at least 320 pixels wide, or reaches the
  // right edge of the query edit when that lies further right.
  saved_list_->Rebuild(at, std::max(320, query_->geometry().right()));
  saved_list_->show();
  saved_list_->raise();
}

void MainWindow::RefreshSlot(int slot) {
  const engine::Status s = saved_->Refresh(slot);
  if (!s.ok()) Message(QString::fromStdString(s.message()));
  ToggleSavedList(false);
  // After a refresh the list is hidden and rebuilt at its old position and width.
  saved_list_->Rebuild(saved_list_->pos(), saved_list_->width());
  RefreshStatus();
}

void MainWindow::WriteSavedResults() {
  // Slots are stored under the name of the current catalogue entry, so nothing is written unless a
  // database is open.
  if (session_.open() && session_.current() >= 0) saved_->Write(session_.catalogue()[session_.current()].name);
}

bool MainWindow::ExportFound(const QString& path, bool to_folder) {
  // A null cancel text gives the dialog no cancel button. Each step replaces the maximum with its
  // total: step(3, 12) shows 3 of 12.
  QProgressDialog progress(Str(kStrExporting), QString(), 0, 100, this);
  progress.setWindowTitle(Str(kStrProductName));
  progress.setMinimumDuration(0);
  progress.setValue(0);
  auto step = [&](uint32_t done, uint32_t total) {
    progress.setMaximum(static_cast<int>(total));
    progress.setValue(static_cast<int>(done));
    // on_progress, when set, sees the dialog at every step.
    if (on_progress) on_progress(&progress);
  };
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool done = to_folder ? ExportDocumentsToFolder(session_, path.toStdString(), step)
                              : ExportPagesToFile(session_, doc_types_, path.toStdString(), step);
  QApplication::restoreOverrideCursor();
  return done;
}

bool MainWindow::Initialise() {
  user_name_ = QString::fromLocal8Bit(qgetenv("USER"));
  // Runs before any database opens, so files left by an earlier run are gone first.
  CleanTemporaryFolder();
  std::string library;
  // Without the type library the program cannot go on: the message names the library file and
  // Initialise fails.
  if (!doc_types_.Load(ProgramFolder(), &library)) {
    Message(Str(kStrLibraryAbsent).replace(QStringLiteral("%1"), QString::fromStdString(library)));
    return false;
  }
  // Settings are loaded against the type codes the library reported.
  settings_ = LoadSettings(doc_types_.codes());
  history_.Load(HistoryPath());
  ApplyViewSettings();
  {
    const QSignalBlocker quiet(slider_);  // the stored distance stays until the slider moves
    slider_->setValue(SliderFromDistance(settings_.search_dist));
  }
  RefreshStatus();
  query_->setFocus();
  return true;
}

void MainWindow::ApplyViewSettings() {
  if (settings_.font) text_view_->editor()->setFont(FontFromLogFont(*settings_.font));
  text_view_->SetMarkColor(ColorFromRef(settings_.mark_color));
  text_view_->SetCrMode(settings_.cr_mode);
  text_view_->SetPictureMode(settings_.picture_mode);
  // settings_.cr_mode and settings_.picture_mode index these arrays directly, so each array must
  // list its commands in the order of the mode values.
  const int cr_command[] = {kCmdWordWrap, kCmdShowWraps, kCmdHideWraps};
  const int picture_command[] = {kCmdNoPictures, kCmdPictureLinks, kCmdShowPictures};
  action(cr_command[settings_.cr_mode])->setChecked(true);
  action(picture_command[settings_.picture_mode])->setChecked(true);
}

bool MainWindow::Connect() {
  const engine::Status s = session_.Connect();
  if (!session_.connected()) {
    // The "%1!8.8X!" placeholder in the string is replaced by the status code as hex text.
    Message(Str(kStrConnectError).replace(QStringLiteral("%1!8.8X!"), QString::fromStdString(engine::HexCode(s.code()))));
    return false;
  }
  // A status that is not ok, but with a live connection, shows the no-rights message and the start
  // goes on.
  if (!s.ok()) Message(Str(kStrNoRights));
  AdviseEvents();
  RefreshStatus();
  return true;
}

void MainWindow::AdviseEvents() {
  auto point = com::QueryInterface<com::IConnectionPoint>(session_.client()->flat_object());
  if (!point) return;
  event_sink_ = std::make_shared<EngineEvents>(
      QPointer<MainWindow>(this), [](MainWindow* w, uint32_t event, uint32_t param) { w->OnEngineEvent(event, param); });
  // The sink is kept only when Advise succeeds, which also tells the destructor whether to
  // unadvise.
  if (point->Advise(event_sink_, &event_cookie_) != com::S_OK) event_sink_.reset();
}

void MainWindow::OnEngineEvent(uint32_t event, uint32_t param) {
  // After a database is deleted the catalogue is reread. If the first of the open names is no
  // longer in it, the session is closed and the window cleared.
  if (event == KVR_EVENT_DATABASE_DELETED) {
    const std::string open = session_.OpenTitle();
    session_.LoadCatalogue();
    if (!open.empty() && session_.FindEntry(session_.open_names().front()) < 0) {
      navigator_->SetConnection(nullptr);
      session_.Close();
      Clear();
    }
  } else if (event == KVR_EVENT_DISCONNECTED && session_.connection() && param == session_.connection()->id()) {
    RefreshStatus();
  }
}

bool MainWindow::ProcessCommandLine(const QString& command_line) {
  QString line = command_line;
  while (!line.isEmpty() && (line.front() == ' ' || line.front() == '"')) line.remove(0, 1);
  if (line.isEmpty()) return true;
  const bool contents = line.contains(QStringLiteral("/contents"));
  line.remove(QStringLiteral("/contents"));
  while (!line.isEmpty() && (line.back() == ' ' || line.back() == '"')) line.chop(1);
  // A ".kvr" anywhere in the line means a database file; otherwise the line is a catalogue name.
  if (line.contains(QStringLiteral(".kvr"), Qt::CaseInsensitive)) {
    const QString path = QFileInfo(line).absoluteFilePath();
    // A file already in the catalogue is simply opened.
    const int entry = session_.FindEntryByFile(path.toStdString());
    if (entry >= 0) {
      OpenEntries({entry});
      if (contents) RunCommand(kCmdContents);
      return true;
    }
    // A new file must be readable and writable before the user is asked whether to add it.
    if (access(path.toLocal8Bit().constData(), R_OK | W_OK) != 0) {
      Message(Str(kStrBadDatabaseFile));
      return true;
    }
    const QString name = QFileInfo(path).completeBaseName();
    if (!AskAddDatabase(this, path, name)) return true;
    // Only a successful add returns false, which ends the program before the event loop. Access
    // denied and other failures show a message and return true.
    const com::HRESULT hr = session_.client()->flat().AddDataBase(path.toStdString(), name.toStdString(), 0);
    if (hr == com::E_ACCESSDENIED) Message(Str(kStrNoRights));
    else if (hr != com::S_OK) Message(Str(kStrCantCreate));
    else return false;
    return true;
  }
  const int entry = session_.FindEntry(line.toStdString());
  if (entry < 0) {
    Message(Str(kStrUnknownDatabase).replace(QStringLiteral("%s"), line));
    return true;
  }
  OpenEntries({entry});
  if (contents) RunCommand(kCmdContents);
  return true;
}

bool MainWindow::OpenEntries(const std::vector<int>& entries) {
  // With an empty catalogue the user is offered the creation wizard instead, and nothing opens.
  if (session_.catalogue().empty()) {
    if (QMessageBox::question(this, Str(kStrProductName), Str(kStrNoDatabases)) == QMessageBox::Yes)
      RunCommand(kCmdNew);
    return false;
  }
  status_window_->ShowText(Str(kStrLoadingDatabase));
  // Everything bound to the old database is released before the open: the contents, both
  // connections, the text and the shown document.
  opening_->CloseContents();
  navigator_->SetConnection(nullptr);
  vocabulary_->SetConnection(nullptr);
  text_view_->Clear();
  document_ = DocumentInfo();
  // The slots belong to the database: written for the old one, read for the new.
  WriteSavedResults();
  saved_->DeleteAll();
  ToggleSavedList(false);
  std::vector<std::string> warnings;
  const engine::Status s = session_.Open(entries, settings_.regime, doc_types_.types().size(), &warnings);
  if (!s.ok()) {
    status_window_->hide();
    Message(s.code() == com::E_ACCESSDENIED ? Str(kStrCantOpen) + QStringLiteral(" ") + Str(kStrNoRights)
                                            : Str(kStrCantOpen));
    RefreshStatus();
    return false;
  }
  if (session_.open()) {
    std::unique_ptr<engine::Connection> worker;
    // The navigator gets a connection of its own when one can be opened; the vocabulary shares the
    // session's connection.
    if (session_.OpenWorkerConnection(&worker).ok()) navigator_->SetConnection(std::move(worker));
    vocabulary_->SetConnection(session_.connection());
    saved_->Read(session_.catalogue()[session_.current()].name);
  }
  // Warnings from the open appear only after the new database is fully set up.
  for (const std::string& w : warnings) Message(QString::fromStdString(w));
  // A database with a start page shows its contents at once.
  if (session_.has_start_page()) RunCommand(kCmdContents);
  filter_.clear();
  Clear();
  status_window_->hide();
  return session_.open();
}

void MainWindow::RunCommand(int id) {
  // Ids from kCmdSelectCatalogueBase onward pick a catalogue entry, so base + 2 opens entry 2. Ids
  // beyond the catalogue fall through to the switch.
  if (id >= kCmdSelectCatalogueBase && id < kCmdSelectCatalogueBase + static_cast<int>(session_.catalogue().size())) {
    OpenEntries({id - kCmdSelectCatalogueBase});
    return;
  }
  switch (id) {
    case kCmdSearch:
    case kCmdFindTextOnly:
    case kCmdFindInFound:
    case kCmdFindWordsOrder:
    case kCmdFindPictures:
      Search(id);
      break;
    case kCmdFindByFields:
      ShowFilterDialog();
      break;
    case kCmdClear:
      Clear();
      break;
    case kCmdFirstFound:
    case kCmdPreviousDocument:
    case kCmdPreviousPage:
    case kCmdNextPage:
    case kCmdNextDocument:
    case kCmdLastFound:
      Navigate(id);
      break;
    case kCmdWordWrap:
    case kCmdShowWraps:
    case kCmdHideWraps:
      // The wrap commands map to kCrLineBreak, kCrBar and kCrBlank. Changing the view hides the
      // picture window and the contents before the text view redraws.
      settings_.cr_mode = id == kCmdWordWrap ? kCrLineBreak : id == kCmdShowWraps ? kCrBar : kCrBlank;
      action(id)->setChecked(true);
      picture_window_->hide();
      opening_->HideContents();
      text_view_->SetCrMode(settings_.cr_mode);
      break;
    case kCmdNoPictures:
    case kCmdPictureLinks:
    case kCmdShowPictures:
      settings_.picture_mode = id == kCmdNoPictures ? kPicturesHidden : id == kCmdPictureLinks ? kPictureLinks : kPicturesShown;
      action(id)->setChecked(true);
      picture_window_->hide();
      opening_->HideContents();
      text_view_->SetPictureMode(settings_.picture_mode);
      break;
    case kCmdSortNumberAsc:
    case kCmdSortNumberDesc:
    case kCmdSortRankAsc:
    case kCmdSortRankDesc:
    case kCmdSortDateAsc:
    case kCmdSortDateDesc:
      Sort(id);
      break;
    case kCmdDocInfo:
      ShowDocumentInfo();
      break;
    case kCmdOpenDocument:
      OpenDocument();
      break;
    case kCmdContents:
      ShowContents();
      break;
    case kCmdOpen:
      database_commands_->ShowOpenList();
      break;
    case kCmdInfo:
      database_commands_->ShowInformation();
      break;
    case kCmdNew:
      database_commands_->ShowCreationWizard();
      break;
    case kCmdUpdateDb:
      // Whether Shift is held while the command runs is passed to Recreate.
      database_commands_->Recreate(QApplication::keyboardModifiers() & Qt::ShiftModifier);
      break;
    case kCmdUpdate:
      database_commands_->Update();
      break;
    case kCmdManage:
      database_commands_->ShowService();
      break;
    case kCmdSettings:
      ShowSettings();
      break;
    case kCmdHelp:
    case kCmdAbout: {
      AboutBox about(this);
      RunDialog(&about);
      break;
    }
    case kCmdVocabulary:
      // Shows the vocabulary unless it is already the left page, in which case the navigator
      // returns.
      ToggleVocabulary(left_->currentWidget() != vocabulary_);
      break;
    case kCmdLogOn:
      LogOn();
      break;
    case kCmdExit:
      close();
      break;
    case kCmdSaveResult:
      saved_->SaveCurrent(settings_.search_dist);
      // An open saved list is rebuilt so the new slot appears in it.
      if (saved_list_->isVisible()) ToggleSavedList(true);
      RefreshStatus();
      break;
    case kCmdDeleteResults:
      saved_->DeleteAll();
      ToggleSavedList(false);
      RefreshStatus();
      break;
    case kCmdFindDialog:
      ToggleSavedList(!saved_list_->isVisible());
      break;
    default:
      // Any other id reports its tip text as not available.
      Message(Str(kCommandTipBase + id) + QStringLiteral(": ") + Str(kStrNotAvailable));
      break;
  }
}

void MainWindow::Search(int mode_command) {
  // Ctrl adds search-in-found and Shift adds word order, whatever command started the search.
  const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
  if (mode_command == kCmdFindTextOnly) {
    // Text-only is sticky: it stays checked for later searches until the find-anywhere entry
    // clears it.
    sticky_text_only_ = true;
    action(kCmdFindTextOnly)->setChecked(true);
    find_menu_->findChild<QAction*>(QStringLiteral("findAnywhere"))->setChecked(false);
  }
  SearchInput input;
  input.text_only = sticky_text_only_;
  input.in_found = mode_command == kCmdFindInFound || (keys & Qt::ControlModifier);
  input.words_order = mode_command == kCmdFindWordsOrder || (keys & Qt::ShiftModifier);
  input.pictures = mode_command == kCmdFindPictures;
  // mode_set is false only for a plain search run with no modifier keys held.
  const bool mode_set = mode_command != kCmdSearch || input.in_found || input.words_order;
  prompter_->hide();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  input.distance = DistanceFromSlider(slider_->value());
  // The slider value is stored as the search distance even when no database is open.
  settings_.search_dist = input.distance;
  if (!session_.open()) {
    QApplication::restoreOverrideCursor();
    Message(Str(kStrNoDatabaseSelected));
    return;
  }
  input.text = query_->text().toStdString();
  // The request enters the history before the search runs, whether or not it finds anything.
  history_.Add(input.text);
  input.filter = filter_;
  // The navigator stops its work before the session result changes under it.
  navigator_->Stop();
  const engine::Status s = session_.Search(input);
  QApplication::restoreOverrideCursor();
  if (!s.ok()) Message(QString::fromStdString(s.message()));
  document_ = DocumentInfo();
  text_view_->SetMarkWords(QString::fromStdString(session_.mark_words()));
  // With hits, the navigator lists them in the session's sort; with none, it shows the database
  // summary.
  if (session_.result().found_pages != 0) {
    navigator_->SetSort(session_.sort_key(), session_.sort_direction());
    navigator_->Fill(session_.result(), session_.sort_key());
  } else if (session_.open()) {
    const CatalogueRow& row = session_.catalogue()[session_.current()];
    navigator_->ShowDatabase(QString::fromStdString(row.name), row.documents_size, row.records);
  }
  text_view_->editor()->setFocus();
  ShowCurrentPage();
  // After a plain search the menu check returns to find-anywhere, unless text-only is sticky.
  if (!mode_set && !sticky_text_only_) {
    action(kCmdFindTextOnly)->setChecked(false);
    find_menu_->findChild<QAction*>(QStringLiteral("findAnywhere"))->setChecked(true);
  }
}

void MainWindow::Clear() {
  navigator_->Stop();
  session_.ClearResults();
  document_ = DocumentInfo();
  query_->clear();
  prompter_->hide();
  vocabulary_->ClearInput();
  text_view_->Clear();
  // With a database open the navigator shows its name, size and record count; without one it is
  // emptied.
  if (session_.open() && session_.current() >= 0) {
    const CatalogueRow& row = session_.catalogue()[session_.current()];
    navigator_->ShowDatabase(QString::fromStdString(row.name), row.documents_size, row.records);
  } else {
    navigator_->Clear();
  }
  ShowDocumentBar();
  RefreshStatus();
  query_->setFocus();
}

void MainWindow::Navigate(int id) {
  ResultState& r = session_.result();
  // Without found results the navigation commands do nothing, and the page is redrawn only when
  // the result actually moved.
  if (!session_.open() || !r.HasFound()) return;
  bool moved = false;
  switch (id) {
    case kCmdFirstFound: moved = r.FirstFound(); break;
    case kCmdPreviousDocument: moved = r.PreviousDocument(); break;
    case kCmdPreviousPage: moved = r.PreviousPage(); break;
    case kCmdNextPage: moved = r.NextPage(); break;
    case kCmdNextDocument: moved = r.NextDocument(); break;
    case kCmdLastFound: moved = r.LastFound(); break;
    default: break;
  }
  if (moved) ShowCurrentPage();
}

void MainWindow::Sort(int command) {
  // The six sort commands map to a key and a direction: kCmdSortRankDesc gives kSortRank and
  // kDescending, and any command not named falls to date, descending.
  const SortKey key = command == kCmdSortNumberAsc || command == kCmdSortNumberDesc ? kSortNumber
                      : command == kCmdSortRankAsc || command == kCmdSortRankDesc   ? kSortRank
                                                                                     : kSortDate;
  const SortDirection direction =
      command == kCmdSortNumberAsc || command == kCmdSortRankAsc || command == kCmdSortDateAsc ? kAscending
                                                                                                : kDescending;
  navigator_->Stop();
  const engine::Status s = session_.Sort(key, direction);
  if (!s.ok()) Message(QString::fromStdString(s.message()));
  navigator_->SetSort(key, direction);
  if (session_.result().HasFound()) {
    session_.result().FollowCurrentPage();
    navigator_->Fill(session_.result(), key);
    // The current page and document stay selected in the reordered list.
    navigator_->SelectPage(session_.result().current_page, session_.result().current_document);
  }
}

void MainWindow::ShowCurrentPage() {
  ResultState& r = session_.result();
  // No database, no result, or a result of zero pages clears the text view and the document bar.
  if (!session_.open() || !r.HasFound() || r.pages == 0) {
    text_view_->Clear();
    document_ = DocumentInfo();
    ShowDocumentBar();
    RefreshStatus();
    return;
  }
  // document_.record is the record shown last; the document is read again only when the current
  // record differs and is valid.
  const int shown = document_.record;
  r.FollowCurrentPage();
  if (r.current_document != shown && r.current_document >= 0) session_.ReadDocument(r.current_document, &document_);
  ShowDocumentBar();
  RefreshStatus();
  navigator_->SelectPage(r.current_page, r.current_document);
  text_view_->SetMarkWords(QString::fromStdString(session_.mark_words()));
  picture_window_->hide();
  opening_->HideContents();
  // The text view gets the current page together with the first page and the page count of its
  // document.
  text_view_->SetDocument(r.current_page, r.start[r.current_document], r.TextPages(r.current_document));
}

void MainWindow::OnTopPage(uint32_t page) {
  ResultState& r = session_.result();
  // Scrolling in the text view moves the current page only within the current document. The
  // navigator selects the page only when it is one of the found ones.
  if (!r.HasFound() || r.RecordOfPage(page) != r.current_document) return;
  r.current_page = page;
  RefreshStatus();
  if (r.PageFound(page)) navigator_->SelectPage(page, r.current_document);
}

QString MainWindow::PageText(uint32_t page) {
  const ResultState& r = session_.result();
  // Pages past the result, or pages of any document other than the current one, come back empty.
  if (!r.HasFound() || page >= r.pages) return QString();
  uint32_t status = page;
  session_.client()->page().GetPageStatus(session_.connection()->id(), &status);
  const int record = r.RecordOfPage(page);
  if (record != r.current_document || record < 0) return QString();
  // The first page of a document is a header built from kStrDocumentHeader. Its "%s" marks take,
  // in order, the upper-cased name, the file, the folder and the size text; leftover marks stay
  // and extra values are dropped.
  if (page == r.start[record]) {
    const QString name = QString::fromStdString(document_.display_name).toUpper();
    QString header = Str(kStrDocumentHeader);
    for (const QString& value : {name, QString::fromStdString(document_.file), QString::fromStdString(document_.folder),
                                 SizeText(document_.size, document_.text_pages)}) {
      const qsizetype at = header.indexOf(QStringLiteral("%s"));
      if (at >= 0) header.replace(at, 2, value);
    }
    return header;
  }
  std::string text;
  if (!session_.ReadPage(page, &text).ok()) return QString();
  QString page_text = QString::fromStdString(text);
  // An empty page still is a page: it must not end the document.
  return page_text.isEmpty() ? QStringLiteral("\n") : page_text;
}

QImage MainWindow::Picture(int k) {
  const std::vector<uint8_t> bytes = session_.ReadPicture(document_, k);
  QImage image;
  // Empty bytes give a null image; loadFromData detects the format from the data itself.
  if (!bytes.empty()) image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
  return image;
}

void MainWindow::ShowDocumentBar() {
  const bool has = document_.record >= 0;
  // Without a document the bar shows the plain info icon; with one, it shows the icon of the
  // document's type.
  action(kCmdDocInfo)->setIcon(has ? doc_types_.IconOf(static_cast<uint32_t>(document_.type))
                                   : QIcon(QStringLiteral(":/qelix/icons/docinfo.svg")));
  auto fit = [](QToolButton* label, const QString& text, int width) {
    QString shown = label->fontMetrics().elidedText(text, Qt::ElideMiddle, width);
    // The text is shortened in the middle to fit the room given, and each "&" is doubled so the
    // button does not read it as a shortcut mark.
    label->setText(shown.replace('&', QStringLiteral("&&")));
  };
  // Each label gets half of the bar's width less 160, and at least 80: a 700-pixel bar gives 270,
  // a 300-pixel bar gives 80.
  const int room = std::max(80, (document_bar_->width() - 160) / 2);
  fit(doc_name_, has ? QString::fromStdString(document_.display_name) : QString(), room);
  fit(doc_folder_, has ? QString::fromStdString(document_.folder) : QString(), room);
  doc_size_->setText(has ? SizeText(document_.size, document_.text_pages) : QString());
}

void MainWindow::RefreshStatus() {
  const ResultState& r = session_.result();
  // The last argument tells SearchStatus whether a search time was recorded.
  status_->setText(SearchStatus(r.found_pages, r.found_documents, session_.search_msec(), session_.search_msec() != 0));
  setWindowTitle(WindowTitle(QString::fromStdString(session_.OpenTitle()), false));
  const bool found = r.HasFound();
  // Navigation and document commands are enabled only while there is a result; saving needs found
  // pages, and deleting needs a saved slot.
  for (int id : {kCmdFirstFound, kCmdPreviousDocument, kCmdPreviousPage, kCmdNextPage, kCmdNextDocument, kCmdLastFound,
                 kCmdDocInfo, kCmdOpenDocument})
    action(id)->setEnabled(found);
  action(kCmdSaveResult)->setEnabled(r.found_pages != 0);
  action(kCmdDeleteResults)->setEnabled(saved_->any());
}

void MainWindow::ShowDocumentInfo() {
  // Needs a found result and a document already read for it.
  if (!session_.result().HasFound() || document_.record < 0) return;
  const DocType* type = doc_types_.Find(static_cast<uint32_t>(document_.type));
  DocumentInfoDialog dialog(document_, doc_types_.IconOf(static_cast<uint32_t>(document_.type)),
                            type ? type->name : QString(), this);
  RunDialog(&dialog);
}

void MainWindow::ShowFilterDialog() {
  if (!session_.open()) {
    Message(Str(kStrNoDatabaseSelected));
    return;
  }
  com::Variant list;
  session_.connection()->Value(engine::value_name::kFieldsList, &list);
  // The database's field list, when it comes as a string, is split into the fields offered. The
  // filter changes only on OK and is used by later searches.
  FilterDialog dialog(SplitFields(list.IsString() ? list.str() : std::string()), filter_, this);
  if (RunDialog(&dialog) == QDialog::Accepted) filter_ = dialog.pairs();
}

void MainWindow::ShowSettings() {
  SettingsSheet sheet(settings_, text_view_->editor()->font(), this);
  if (RunDialog(&sheet) != QDialog::Accepted) return;
  // The sheet merges its choices into the current settings. The font is set directly, because
  // ApplyViewSettings sets one only when settings_.font holds it.
  settings_ = sheet.Result(settings_);
  text_view_->editor()->setFont(sheet.chosen_font());
  ApplyViewSettings();
}

void MainWindow::OpenDocument() {
  const ResultState& r = session_.result();
  if (!session_.open() || !r.HasFound() || document_.record < 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The document opens at its page offset: with current page 12 and the document starting at page
  // 10, the offset is 2.
  opening_->OpenDocument(document_.path, r.current_page - r.start[document_.record]);
  QApplication::restoreOverrideCursor();
}

void MainWindow::ShowContents() {
  // Only one database has contents; a joined set has none.
  if (!session_.open() || session_.open_names().size() != 1) return;
  // The contents are shown in the text view's place, which the stacked layout shares with them.
  opening_->ShowContents(*session_.connection(), session_.open_names()[0], text_view_);
}

void MainWindow::ToggleVocabulary(bool show) { left_->setCurrentWidget(show ? static_cast<QWidget*>(vocabulary_) : navigator_); }

void MainWindow::CloseDatabase() {
  Clear();
  opening_->CloseContents();
  navigator_->SetConnection(nullptr);
  vocabulary_->SetConnection(nullptr);
  // The slots are written while the session is still open, because WriteSavedResults needs the
  // current entry.
  WriteSavedResults();
  session_.Close();
  RefreshStatus();
}

void MainWindow::LogOn() {
  CloseDatabase();
  LogonDialog dialog(user_name_, last_server_, this);
  // The dialog returns after each failed connect with its password cleared; cancelling it closes
  // the window.
  while (RunDialog(&dialog) == QDialog::Accepted) {
    // The engine is always the local one; the server name is only kept.
    last_server_ = dialog.server();
    const bool ok = Connect();
    dialog.ClearPassword();
    if (ok) return;
  }
  close();
}

void MainWindow::UpdatePrompter() {
  const std::vector<std::string> matches = history_.Matching(query_->text().toStdString());
  prompter_->clear();
  for (const std::string& m : matches) prompter_->addItem(QString::fromStdString(m));
  // The list is filled first and then hidden when there are no matches or the query is empty.
  if (matches.empty() || query_->text().isEmpty()) {
    prompter_->hide();
    return;
  }
  const QPoint at = query_->mapTo(this, QPoint(0, query_->height()));
  prompter_->setGeometry(at.x(), at.y(), query_->width(), kPrompterHeight);
  prompter_->show();
  prompter_->raise();
}

void MainWindow::ChoosePrompt(const QString& text) {
  query_->setText(text);
  prompter_->hide();
  query_->setFocus();
}

void MainWindow::InsertIntoQuery(const QString& text) {
  QString inserted = text;
  // Line breaks become blanks, because the query edit holds a single line.
  inserted.replace(QChar::ParagraphSeparator, ' ').replace('\n', ' ').replace('\r', ' ');
  query_->del();
  const int at = query_->cursorPosition();
  // Two blanks go in with the cursor between them, then the text, which is left selected: at
  // position 2 in "ab", inserting "cd" gives "ab cd " with positions 3 and 4 selected.
  query_->insert(QStringLiteral("  "));
  query_->setCursorPosition(at + 1);
  query_->insert(inserted);
  query_->setSelection(at + 1, static_cast<int>(inserted.size()));
  query_->setFocus();
}

void MainWindow::Message(const QString& text) {
  // When the show_message hook is set, it takes every message in place of the box.
  if (show_message) {
    show_message(text);
    return;
  }
  QMessageBox::information(this, Str(kStrProductName), text);
}

bool MainWindow::Ask(const QString& question) {
  QMessageBox box(QMessageBox::Question, Str(kStrProductName), question, QMessageBox::Yes | QMessageBox::No, this);
  return RunDialog(&box) == QMessageBox::Yes;
}

void MainWindow::ShowStatusText(const QString& text) {
  if (text.isEmpty()) status_window_->hide();
  else status_window_->ShowText(text);
}

void MainWindow::HideToTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    MakeTray();
    // The tooltip is cut to 127 characters; without a system tray the window is only minimised.
    tray_->setToolTip(windowTitle().left(127));
    tray_->show();
    hide();
  } else {
    showMinimized();
  }
}

void MainWindow::MakeTray() {
  // The tray icon is made once and reused; a click on it restores the window.
  if (tray_) return;
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) RestoreFromTray();
  });
}

void MainWindow::RestoreFromTray() {
  if (tray_) tray_->hide();
  showNormal();
  raise();
  activateWindow();
}

int MainWindow::RunDialog(QDialog* dialog) {
  // on_dialog, when set, sees each dialog before it runs modally.
  if (on_dialog) on_dialog(dialog);
  return dialog->exec();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Only key presses in widgets of this window are handled here; all others pass on.
  if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool prompting = prompter_->isVisible();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return picks the highlighted prompt, is left to the vocabulary list there, or otherwise
      // runs a search.
      if (prompting && prompter_->currentItem()) ChoosePrompt(prompter_->currentItem()->text());
      else if (widget == vocabulary_->list()) return false;
      else RunCommand(kCmdSearch);
      return true;
    case Qt::Key_Escape:
      // Escape first closes the prompter, and clears the search only when no prompter is shown.
      if (prompting) {
        prompter_->hide();
        query_->setFocus();
      } else {
        RunCommand(kCmdClear);
      }
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (prompting) {
        // The arrows move through the prompter, clamped to its rows: from no selection (-1), Down
        // goes to 0, and Up at 0 stays at 0. Elsewhere they page the text, except in the
        // vocabulary list.
        const int row = prompter_->currentRow() + (key == Qt::Key_Up ? -1 : 1);
        prompter_->setCurrentRow(std::clamp(row, 0, prompter_->count() - 1));
      } else if (widget == vocabulary_->list()) {
        return false;
      } else {
        RunCommand(key == Qt::Key_Up ? kCmdPreviousPage : kCmdNextPage);
      }
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Page Up and Page Down are swallowed everywhere in the window.
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Left and Right are swallowed only when the window itself receives them.
      return widget == this;
    default:
      return QMainWindow::eventFilter(watched, event);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Only a minimise with Shift held and a system tray available sends the window to the tray; the
  // message title is cut to 63 characters.
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) || !QSystemTrayIcon::isSystemTrayAvailable())
    return;
  MakeTray();
  tray_->setToolTip(windowTitle().left(127));
  tray_->show();
  tray_->showMessage(Str(kStrProductName).left(63), windowTitle());
  // The hide is queued so it runs after the state change has been handled.
  QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only a show made by the program, not one from the window system, moves the focus to the query
  // edit.
  if (!event->spontaneous()) query_->setFocus();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing is refused while the creator is working.
  if (database_commands_->CreatorBusy()) {
    event->ignore();
    return;
  }
  // The order matters: the contents and connections are released, the slots are written while the
  // session is open, then the session closes and settings and history are saved.
  if (session_.open()) status_window_->ShowText(Str(kStrSavingDatabase));
  opening_->CloseContents();
  navigator_->SetConnection(nullptr);
  vocabulary_->SetConnection(nullptr);
  WriteSavedResults();
  session_.Close();
  status_window_->hide();
  SaveState();
  event->accept();
}

void MainWindow::SaveState() {
  SaveSettings(settings_);
  history_.Save(HistoryPath());
}

}  // namespace qelix::app
