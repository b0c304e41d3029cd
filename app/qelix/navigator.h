// CNavigateDlg: the tree of found documents and their found pages, with
// the six sort buttons. The tree is filled on a worker thread with its own
// engine connection: the thread reads record members and hands finished
// document nodes to the window in batches through queued calls, so the
// window never waits for the engine. A new fill stops the running one
// first (a flag checked per document); a stopped fill leaves the tree as
// far as it got.
#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/qelix/result_state.h"
#include "qelix/engine/client.h"

class QToolButton;

namespace qelix::app {

class Navigator : public QWidget {
  Q_OBJECT

 public:
  // Item values: a page number, or one of these.
  static constexpr qint64 kContinuation = -1;
  static constexpr qint64 kInformation = -2;
  static constexpr int kDocumentLimit = 1500;
  static constexpr int kNodeLimit = 500000;  // half of it: page nodes per document
  static constexpr int kMoreDocuments = 10;
  static constexpr int kMoreNodes = 40;

  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  // The connection the fill thread uses (none: no fill).
  void SetConnection(std::unique_ptr<engine::Connection> connection);
  // Starts filling from the result (a copy is taken); stops a running fill.
  void Fill(const ResultState& result, SortKey key);
  // Shows the database's information nodes (nothing found).
  void ShowDatabase(const QString& name, double documents_size, uint32_t records);
  // Stops the fill and empties the tree.
  void Clear();
  void Stop();
  // A fill runs or its last nodes are not in the tree yet.
  bool filling() const { return thread_.joinable(); }
  // Selects the node of `page` (its page node, else its document's node).
  void SelectPage(uint32_t page, int record);
  void SetSort(SortKey key, SortDirection direction);
  QTreeWidget* tree() const { return tree_; }
  // Documents added to the tree so far.
  int document_count() const { return documents_; }

 signals:
  void PageSelected(uint32_t page);
  void SortRequested(int command);
  void FillFinished();

 private:
  struct DocumentNode {
    QString group;
    QString title;
    uint32_t record = 0;
    qint64 value = 0;  // the first found page of the record
    uint32_t first_page = 0;
    std::vector<uint32_t> pages;
  };
  struct Snapshot {
    ResultState result;
    SortKey key = kSortRank;
  };

  void StartFrom(size_t position, int document_limit, int node_limit);
  void Run(uint64_t generation, size_t position, int document_limit, int node_limit);
  void AddBatch(uint64_t generation, std::vector<DocumentNode> batch, qint64 continue_at, bool last);
  void OnItemActivated(QTreeWidgetItem* item);
  // Puts the page nodes of a document node into the tree.
  void AddPages(QTreeWidgetItem* document);

  QTreeWidget* tree_;
  std::vector<QToolButton*> sort_buttons_;
  std::unique_ptr<engine::Connection> connection_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  uint64_t generation_ = 0;
  std::unordered_map<QTreeWidgetItem*, std::pair<uint32_t, std::vector<uint32_t>>> pending_pages_;
  QTreeWidgetItem* last_group_ = nullptr;
  int documents_ = 0;
  bool first_group_ = true;
};

}  // namespace qelix::app
