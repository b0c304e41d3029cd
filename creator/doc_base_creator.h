// DocBaseCreator: the creator's component object. It holds the service
// state (sources, database name and folder, extensions, caption, notify
// window), starts one operation at a time on a worker thread and, when
// the operation ends, posts the notify message and tells its owner that
// the process may end.
//
// The object talks to its window only through CreatorWindow, so the same
// object serves with the Qt progress dialog or with no screen at all. Its
// methods may be called from any thread; they only set values or start
// the worker, which reports through the window's CreationProgress.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "creator/creation.h"
#include "creator/idoc_base_creator.h"

namespace qelix::creator {

// What the object needs of the window that shows an operation.
class CreatorWindow {
 public:
  virtual ~CreatorWindow() = default;
  // Shows or hides the window; shown, it comes to the top.
  virtual void SetVisible(bool visible) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Brings the window to the top (when shown) before an operation starts.
  virtual void Activate() = 0;
  // Where the worker reports. End() is its last call; by then the window
  // has been told everything, and it shows the outcome.
  virtual CreationProgress& Progress() = 0;
};

// One operation as the object hands it to its runner.
struct OperationRequest {
  CreationSettings settings;   // sources, name, folder, extensions, flags, log
  std::string first, second, target;  // databases of a combine
};

// Runs one operation to its end on the calling (worker) thread; the
// runner must call progress.End() exactly once. True on success.
using OperationRunner = std::function<bool(const OperationRequest& request,
                                           CreationProgress& progress, std::atomic<bool>& cancel)>;

struct CreatorOperations {
  OperationRunner create;
  OperationRunner update;   // absent: Update answers E_NOTIMPL
  OperationRunner combine;  // absent: Combine answers E_NOTIMPL
};

struct CreatorDefaults {
  std::string source_list = "/";
  std::string base_name = "NewBase";
  std::string base_path = "/";
  std::string extensions;   // the retrieval library's capability list
  std::string caption = "Creating database";
  std::string log_path;
};

class DocBaseCreator final : public IDocBaseCreator {
 public:
  // `finished` runs on the worker thread after the notify message was
  // posted: the process may end.
  DocBaseCreator(CreatorOperations operations, CreatorWindow& window, CreatorDefaults defaults,
                 std::function<void()> finished);
  ~DocBaseCreator() override;  // waits for the worker

  void* QueryInterface(const com::Guid& iid) override;

  HRESULT get_SourcePath(std::string* path) override;
  HRESULT put_SourcePath(const BStr& path) override;
  HRESULT get_Visible(bool* visible) override;
  HRESULT put_Visible(bool visible) override;
  HRESULT get_Busy(bool* busy) override;
  HRESULT Create(uint32_t flags) override;
  HRESULT Update(uint32_t flags) override;
  HRESULT get_BaseName(std::string* name) override;
  HRESULT put_BaseName(const BStr& name) override;
  HRESULT get_BasePath(std::string* path) override;
  HRESULT put_BasePath(const BStr& path) override;
  HRESULT SetNotify(std::shared_ptr<com::IUnknown> window, uint32_t message) override;
  HRESULT get_Caption(std::string* caption) override;
  HRESULT put_Caption(const BStr& caption) override;
  HRESULT get_Extensions(std::string* extensions) override;
  HRESULT put_Extensions(const BStr& extensions) override;
  HRESULT Combine(const BStr& first, const BStr& second, const BStr& target,
                  uint32_t flags) override;
  HRESULT Reserved(uint32_t value) override;

  // The Stop button: the running operation winds down.
  void Cancel() { cancel_ = true; }
  // Waits until the worker thread has returned.
  void WaitForWorker();

 private:
  class EndingProgress;
  // Starts `runner` unless busy; -1 when busy.
  HRESULT Start(const OperationRunner& runner, OperationRequest request);
  void OperationEnded();

  const CreatorOperations operations_;
  CreatorWindow& window_;
  const std::function<void()> finished_;
  const std::string log_path_;

  std::mutex mutex_;  // guards the values below
  std::string source_list_, base_name_, base_path_, extensions_, caption_;
  bool visible_ = true;
  std::shared_ptr<com::IUnknown> notify_window_;
  uint32_t notify_message_ = 0;
  std::thread worker_;

  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
};

}  // namespace qelix::creator
