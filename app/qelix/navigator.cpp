/*
 * Fills a tree of found documents and their found pages on a worker thread. Fill() takes a copy of
 * the result state, and Run() walks its order a slice at a time, reading each record through the
 * connection. It posts batches back to the GUI thread, where AddBatch() builds group and document
 * items. Page items are made only when a document is expanded (AddPages). Each fill carries a
 * generation number: Stop() joins the thread and bumps it, so batches queued by an older fill are
 * dropped. The thread and the connection must not be replaced while a fill runs, so every restart
 * goes through Stop().
 */
#include "app/qelix/navigator.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/qelix/commands.h"
#include "app/qelix/strings.h"
#include "common/text/text.h"

namespace qelix::app {

namespace {

// The value role holds a page number (zero or more) for items that open a page, and a negative
// marker otherwise; the record role holds the record, or the resume position for the continuation
// item.
constexpr int kValueRole = Qt::UserRole;
constexpr int kRecordRole = Qt::UserRole + 1;
// A batch is posted after 40 documents or 25 ms, whichever comes first, so the tree grows steadily
// even when records read slowly.
constexpr int kBatchDocuments = 40;
constexpr auto kBatchTime = std::chrono::milliseconds(25);

// Grouped in pairs, descending before ascending, per sort key; SetSort() relies on this order.
const int kSortCommands[] = {kCmdSortNumberDesc, kCmdSortNumberAsc, kCmdSortRankDesc,
                             kCmdSortRankAsc,    kCmdSortDateDesc,  kCmdSortDateAsc};

// Str(id) is a printf pattern; integers are passed as int, other values as double, and the output
// is cut at 127 bytes.
QString Format(int id, double value, bool integer) {
  char text[128];
  const QByteArray pattern = Str(id).toUtf8();
  if (integer) std::snprintf(text, sizeof text, pattern.constData(), static_cast<int>(value));
  else std::snprintf(text, sizeof text, pattern.constData(), value);
  return QString::fromUtf8(text);
}

// The title of the record just read: the value of the first "UserParamN"
// named "Название", else the file name part of "FileName".
QString Title(engine::Connection& connection) {
  // Parameters are numbered from 1 and read until the first one the connection does not return;
  // non-string values are skipped.
  com::Variant v;
  for (int n = 1; connection.Member(engine::member::kUserParamPrefix + std::to_string(n), &v).ok(); ++n) {
    if (!v.IsString()) continue;
    const std::string& param = v.str();
    const size_t eq = param.find('=');
    // The name before '=' is converted to cp1251 and compared, ignoring case, with a fixed cp1251
    // name.
    if (eq != std::string::npos &&
        text::EqualsIgnoreCase1251(text::Utf8ToCp1251(param.substr(0, eq)), "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5"))
      return QString::fromStdString(param.substr(eq + 1));
  }
  // Falls back to the file name with any directory part removed by either slash; empty when there
  // is none.
  std::string file = connection.Member(engine::member::kFileName, &v).ok() && v.IsString() ? v.str() : std::string();
  const size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file = file.substr(slash + 1);
  return QString::fromStdString(file);
}

}  // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(1);
  for (int command : kSortCommands) {
    auto* button = new QToolButton(this);
    button->setText(Str(kCommandTextBase + command));
    button->setToolTip(Str(kCommandTipBase + command));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setObjectName(QStringLiteral("sort%1").arg(command));
    // Each button only asks for a sort; its checked state is set later through SetSort().
    connect(button, &QToolButton::clicked, this, [this, command] { emit SortRequested(command); });
    buttons->addWidget(button);
    sort_buttons_.push_back(button);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  layout->addWidget(tree_, 1);
  // Expanding a document creates its page items on demand.
  connect(tree_, &QTreeWidget::itemExpanded, this, &Navigator::AddPages);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnItemActivated(item); });
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { OnItemActivated(item); });
}

// Joins the worker before the members it reads are destroyed.
Navigator::~Navigator() { Stop(); }

void Navigator::SetConnection(std::unique_ptr<engine::Connection> connection) {
  // The worker uses connection_, so it is stopped before the connection is replaced.
  Stop();
  connection_ = std::move(connection);
}

void Navigator::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  // A stopped fill's final batch also carries the old generation, so a stopped fill never emits
  // FillFinished.
  ++generation_;  // batches still queued from the stopped fill are dropped
}

void Navigator::Clear() {
  Stop();
  tree_->clear();
  pending_pages_.clear();
  last_group_ = nullptr;
  documents_ = 0;
  first_group_ = true;
}

void Navigator::ShowDatabase(const QString& name, double documents_size, uint32_t records) {
  Clear();
  auto* root = new QTreeWidgetItem(tree_, {Str(kStrDataBase)});
  root->setData(0, kValueRole, kInformation);
  // Size is shown in megabytes: 3145728 bytes gives 3.0.
  for (const QString& text : {Str(kStrName) + name, Format(kStrSizeMb, documents_size / 1048576.0, false),
                              Format(kStrDocuments, records, true)}) {
    auto* child = new QTreeWidgetItem(root, {text});
    child->setData(0, kValueRole, kInformation);
  }
  root->setExpanded(true);
}

void Navigator::SetSort(SortKey key, SortDirection direction) {
  // Two buttons per key: key 1 ascending gives index 3, the fourth button; all other buttons are
  // unchecked.
  const int index = key * 2 + (direction == kAscending ? 1 : 0);
  for (size_t i = 0; i < sort_buttons_.size(); ++i) sort_buttons_[i]->setChecked(static_cast<int>(i) == index);
}

void Navigator::Fill(const ResultState& result, SortKey key) {
  Clear();
  // The worker reads this copy, so later changes to the caller's result do not affect a running
  // fill.
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->result = result;
  snapshot->key = key;
  snapshot_ = std::move(snapshot);
  StartFrom(0, kDocumentLimit, kNodeLimit);
}

void Navigator::StartFrom(size_t position, int document_limit, int node_limit) {
  Stop();
  // Without a connection or a result nothing is started and FillFinished is not emitted.
  if (!connection_ || !snapshot_) return;
  const uint64_t generation = generation_;
  thread_ = std::thread([this, generation, position, document_limit, node_limit] {
    Run(generation, position, document_limit, node_limit);
  });
}

void Navigator::Run(uint64_t generation, size_t position, int document_limit, int node_limit) {
  const ResultState& r = snapshot_->result;
  // Processes at most document_limit entries from position; each document may show half of
  // node_limit pages (1000 gives 500).
  const size_t end = std::min(r.order.size(), position + static_cast<size_t>(document_limit));
  const size_t page_limit = static_cast<size_t>(node_limit) / 2;
  std::vector<DocumentNode> batch;
  auto batch_began = std::chrono::steady_clock::now();
  size_t i = position;
  for (; i < end && !stop_; ++i) {
    DocumentNode node;
    node.record = r.order[i];
    // A record needs a following start to bound its pages; the last one, or any out of range, is
    // skipped.
    if (node.record + 1 >= r.start.size()) continue;
    node.first_page = r.start[node.record];
    const uint32_t doc_end = r.start[node.record + 1];
    const auto first = r.NextFound(node.first_page);
    // The document item opens its first found page, or the document's first page if none is found
    // at or after it.
    node.value = first ? static_cast<qint64>(*first) : static_cast<qint64>(node.first_page);
    // Only the members the node shows: a few calls a document.
    if (connection_->client().flat().ReadRecord(connection_->id(), node.record) == com::S_OK) {
      node.title = Title(*connection_);
      // Only the number sort groups by database, using the "CurDB" member, or "DB" when it is
      // missing or empty.
      if (snapshot_->key == kSortNumber) {
        com::Variant db;
        node.group = connection_->Member("CurDB", &db).ok() && db.IsString() && !db.str().empty()
                         ? QString::fromStdString(db.str())
                         : QStringLiteral("DB");
      }
    }
    // Collects found pages below the next document's start, up to page_limit.
    for (auto q = first; q && *q < doc_end && node.pages.size() < page_limit; q = r.NextFound(*q + 1))
      node.pages.push_back(*q);
    batch.push_back(std::move(node));
    if (batch.size() >= kBatchDocuments || std::chrono::steady_clock::now() - batch_began > kBatchTime) {
      QMetaObject::invokeMethod(
          this, [this, generation, b = std::move(batch)]() mutable { AddBatch(generation, std::move(b), -2, false); },
          Qt::QueuedConnection);
      batch.clear();
      batch_began = std::chrono::steady_clock::now();
    }
  }
  // -2 means there is nothing to continue; otherwise i is where a "more documents" item resumes.
  const qint64 continue_at = !stop_ && i < r.order.size() ? static_cast<qint64>(i) : -2;
  QMetaObject::invokeMethod(
      this,
      [this, generation, continue_at, b = std::move(batch)]() mutable {
        AddBatch(generation, std::move(b), continue_at, true);
      },
      Qt::QueuedConnection);
}

void Navigator::AddBatch(uint64_t generation, std::vector<DocumentNode> batch, qint64 continue_at, bool last) {
  // Batches from a stopped or replaced fill are ignored.
  if (generation != generation_) return;
  for (DocumentNode& node : batch) {
    // A new group starts for the first document, or, under the number sort, whenever the database
    // name changes; other sorts put everything in one group.
    if (!last_group_ || (snapshot_->key == kSortNumber && last_group_->text(0) != node.group)) {
      last_group_ = new QTreeWidgetItem(tree_, {snapshot_->key == kSortNumber ? node.group : Str(kStrDataBase)});
      last_group_->setData(0, kValueRole, kInformation);
      // Only the first group is expanded.
      if (first_group_) last_group_->setExpanded(true);
      first_group_ = false;
    }
    auto* document = new QTreeWidgetItem(last_group_, {node.title});
    document->setData(0, kValueRole, node.value);
    document->setData(0, kRecordRole, node.record);
    // The page nodes come when the document is opened in the tree: a
    // document may have thousands of found pages.
    if (!node.pages.empty()) {
      document->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      pending_pages_[document] = {node.first_page, std::move(node.pages)};
    }
    ++documents_;
  }
  if (!last) return;
  // The continuation item goes at the end of the last group and stores where Run() should resume.
  if (continue_at >= 0 && last_group_) {
    auto* more = new QTreeWidgetItem(last_group_, {Str(kStrMoreDocuments)});
    more->setData(0, kValueRole, kContinuation);
    more->setData(0, kRecordRole, continue_at);
  }
  // The final batch is posted as the worker's last step, so this join waits only for it to return.
  if (thread_.joinable()) thread_.join();
  emit FillFinished();
}

void Navigator::AddPages(QTreeWidgetItem* document) {
  auto it = pending_pages_.find(document);
  if (it == pending_pages_.end()) return;
  // The entry is removed so a second expansion does not add the pages twice.
  const auto [first_page, found] = std::move(it->second);
  pending_pages_.erase(it);
  const int record = document->data(0, kRecordRole).toInt();
  QList<QTreeWidgetItem*> pages;
  pages.reserve(static_cast<qsizetype>(found.size()));
  for (uint32_t q : found) {
    // Pages are numbered from the document's start: first page 100 and found page 103 show 3.
    auto* page = new QTreeWidgetItem({Str(kStrPage).replace(QStringLiteral("%d"), QString::number(q - first_page))});
    page->setData(0, kValueRole, static_cast<qint64>(q));
    page->setData(0, kRecordRole, record);
    pages.append(page);
  }
  // All pages are added in one call rather than one item at a time.
  document->addChildren(pages);
}

void Navigator::OnItemActivated(QTreeWidgetItem* item) {
  if (!item) return;
  const qint64 value = item->data(0, kValueRole).toLongLong();
  if (value >= 0) {
    emit PageSelected(static_cast<uint32_t>(value));
  } else if (value == kContinuation) {
    const auto position = static_cast<size_t>(item->data(0, kRecordRole).toLongLong());
    pending_pages_.erase(item);
    delete item;
    // The next slice is filled with the smaller limits for continuation, starting where the
    // previous one stopped.
    StartFrom(position, kMoreDocuments, kMoreNodes);
  }
}

void Navigator::SelectPage(uint32_t page, int record) {
  // Only documents already in the tree are searched; if the record is not there, nothing changes.
  for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tree_->topLevelItem(g);
    for (int d = 0; d < group->childCount(); ++d) {
      QTreeWidgetItem* document = group->child(d);
      if (document->data(0, kValueRole).toLongLong() < 0 || document->data(0, kRecordRole).toInt() != record)
        continue;
      AddPages(document);
      // If the page has no item, the document itself is selected.
      QTreeWidgetItem* target = document;
      for (int p = 0; p < document->childCount(); ++p) {
        if (document->child(p)->data(0, kValueRole).toLongLong() == static_cast<qint64>(page)) target = document->child(p);
      }
      // Blocks the tree's signals so selecting the item here does not report a change of the
      // current item.
      const QSignalBlocker quiet(tree_);
      tree_->setCurrentItem(target);
      tree_->scrollToItem(target);
      return;
    }
  }
}

}  // namespace qelix::app
