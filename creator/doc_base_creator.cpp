/*
 * Implements the creator object that serves the interface's properties and runs one operation at a
 * time on a worker thread. Property getters and setters share mutex_, and the window is called
 * outside that lock. Start snapshots the settings into the request and starts the runner on
 * worker_, wrapping the window's progress in EndingProgress. When the runner calls End,
 * EndingProgress calls OperationEnded on the worker thread, which clears busy_, posts the notify
 * message and runs finished_. WaitForWorker joins the thread and is called by Start and by the
 * destructor.
 */
#include "creator/doc_base_creator.h"

#include <utility>

namespace qelix::creator {

// Forwards the worker's reports to the window and, at the end, clears the
// busy flag, posts the notify message and lets the process end.
class DocBaseCreator::EndingProgress final : public CreationProgress {
 public:
  EndingProgress(DocBaseCreator& owner, CreationProgress& window)
      : owner_(owner), window_(window) {}
  void Operation(const std::string& text) override { window_.Operation(text); }
  void File(const std::string& text) override { window_.File(text); }
  void Gauge(int pos) override { window_.Gauge(pos); }
  void Bitmap(int number) override { window_.Bitmap(number); }
  void Error(const std::string& text) override { window_.Error(text); }
  bool AskOkCancel(const std::string& text) override { return window_.AskOkCancel(text); }
  // The window hears End first, so it shows the outcome before busy_ is cleared. A runner that
  // never calls End leaves busy_ set, and every later Start answers -1.
  void End(bool success) override {
    window_.End(success);
    owner_.OperationEnded();
  }

 private:
  DocBaseCreator& owner_;
  CreationProgress& window_;
};

DocBaseCreator::DocBaseCreator(CreatorOperations operations, CreatorWindow& window,
                               CreatorDefaults defaults, std::function<void()> finished)
    : operations_(std::move(operations)),
      window_(window),
      finished_(std::move(finished)),
      log_path_(defaults.log_path),
      source_list_(std::move(defaults.source_list)),
      base_name_(std::move(defaults.base_name)),
      base_path_(std::move(defaults.base_path)),
      extensions_(std::move(defaults.extensions)),
      caption_(std::move(defaults.caption)) {}

DocBaseCreator::~DocBaseCreator() { WaitForWorker(); }

void DocBaseCreator::WaitForWorker() {
  // worker_ is moved out under the lock but joined outside it, because the worker's OperationEnded
  // takes mutex_ and would block on a join made under that lock.
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
  }
  // A second call finds an empty thread and returns at once.
  if (worker.joinable()) worker.join();
}

void* DocBaseCreator::QueryInterface(const com::Guid& iid) {
  if (iid == IDocBaseCreator::kIid) return static_cast<IDocBaseCreator*>(this);
  if (iid == com::IUnknown::kIid) return static_cast<com::IUnknown*>(this);
  return nullptr;
}

namespace {

// A null `out` is skipped; the answer is still 0.
HRESULT Get(std::mutex& mutex, const std::string& value, std::string* out) {
  std::lock_guard lock(mutex);
  if (out) *out = value;
  return 0;
}

HRESULT Put(std::mutex& mutex, std::string& value, const BStr& in) {
  std::lock_guard lock(mutex);
  value = com::OrEmpty(in);
  return 0;
}

}  // namespace

HRESULT DocBaseCreator::get_SourcePath(std::string* path) { return Get(mutex_, source_list_, path); }
HRESULT DocBaseCreator::put_SourcePath(const BStr& path) { return Put(mutex_, source_list_, path); }
HRESULT DocBaseCreator::get_BaseName(std::string* name) { return Get(mutex_, base_name_, name); }
HRESULT DocBaseCreator::put_BaseName(const BStr& name) { return Put(mutex_, base_name_, name); }
HRESULT DocBaseCreator::get_BasePath(std::string* path) { return Get(mutex_, base_path_, path); }
HRESULT DocBaseCreator::put_BasePath(const BStr& path) { return Put(mutex_, base_path_, path); }
HRESULT DocBaseCreator::get_Caption(std::string* caption) { return Get(mutex_, caption_, caption); }
HRESULT DocBaseCreator::get_Extensions(std::string* extensions) {
  return Get(mutex_, extensions_, extensions);
}
HRESULT DocBaseCreator::put_Extensions(const BStr& extensions) {
  return Put(mutex_, extensions_, extensions);
}

// Put's result is ignored, and the window gets the caption after the lock is released.
HRESULT DocBaseCreator::put_Caption(const BStr& caption) {
  Put(mutex_, caption_, caption);
  window_.SetCaption(com::OrEmpty(caption));
  return 0;
}

HRESULT DocBaseCreator::get_Visible(bool* visible) {
  std::lock_guard lock(mutex_);
  if (visible) *visible = visible_;
  return 0;
}

HRESULT DocBaseCreator::put_Visible(bool visible) {
  {
    std::lock_guard lock(mutex_);
    visible_ = visible;
  }
  window_.SetVisible(visible);
  return 0;
}

// busy_ is atomic, so it is read without mutex_.
HRESULT DocBaseCreator::get_Busy(bool* busy) {
  if (busy) *busy = busy_.load();
  return 0;
}

HRESULT DocBaseCreator::SetNotify(std::shared_ptr<com::IUnknown> window, uint32_t message) {
  std::lock_guard lock(mutex_);
  notify_window_ = std::move(window);
  notify_message_ = message;
  return 0;
}

// Takes the value, ignores it and answers 0.
HRESULT DocBaseCreator::Reserved(uint32_t) { return 0; }

HRESULT DocBaseCreator::Create(uint32_t flags) {
  OperationRequest request;
  request.settings.flags = flags;
  return Start(operations_.create, std::move(request));
}

HRESULT DocBaseCreator::Update(uint32_t flags) {
  if (!operations_.update) return com::E_NOTIMPL;
  OperationRequest request;
  request.settings.flags = flags;
  Start(operations_.update, std::move(request));
  return 0;
}

HRESULT DocBaseCreator::Combine(const BStr& first, const BStr& second, const BStr& target,
                                uint32_t flags) {
  if (!operations_.combine) return com::E_NOTIMPL;
  OperationRequest request;
  request.settings.flags = flags;
  request.first = com::OrEmpty(first);
  request.second = com::OrEmpty(second);
  request.target = com::OrEmpty(target);
  return Start(operations_.combine, std::move(request));
}

HRESULT DocBaseCreator::Start(const OperationRunner& runner, OperationRequest request) {
  // exchange returns the previous value, so of two concurrent callers only one finds false and
  // goes on. The other gets -1 and leaves the flag set.
  if (busy_.exchange(true)) return -1;
  // Clears a Stop left over from the previous run, which would otherwise end the new one at once.
  cancel_ = false;
  // A worker that has ended may still be returning; it holds nothing.
  WaitForWorker();
  {
    // A snapshot taken under the lock: put_ calls made while the operation runs do not reach it.
    std::lock_guard lock(mutex_);
    CreationSettings& s = request.settings;
    s.source_list = source_list_;
    s.base_name = base_name_;
    s.base_path = base_path_;
    s.extensions = extensions_;
    s.log_path = log_path_;
  }
  window_.Activate();
  std::lock_guard lock(mutex_);
  // The runner and the request are copied into the thread. worker_ is assigned under mutex_, which
  // WaitForWorker also takes to move it out.
  worker_ = std::thread([this, runner, request = std::move(request)] {
    EndingProgress progress(*this, window_.Progress());
    // The runner's bool is dropped; the outcome reaches the window through End(success).
    runner(request, progress, cancel_);
  });
  return 0;
}

void DocBaseCreator::OperationEnded() {
  std::shared_ptr<com::IUnknown> window;
  uint32_t message = 0;
  {
    // Copies the window and message under the lock so the post happens unlocked.
    std::lock_guard lock(mutex_);
    window = notify_window_;
    message = notify_message_;
  }
  // Cleared before the post, so a client reacting to the message finds get_Busy false.
  busy_ = false;
  // Posts only when the stored window answers ICreatorNotifyWindow; both parameters are 0.
  if (auto notify = com::QueryInterface<ICreatorNotifyWindow>(window))
    notify->PostMessage(message, 0, 0);
  // Runs on the worker thread and may be empty.
  if (finished_) finished_();
}

}  // namespace qelix::creator
