/*
 * Starts each viewer on a thread of its own and keeps the threads in a list under a mutex. The
 * destructor takes the list out under the lock and joins every thread outside it, so it returns
 * only when all launches have finished.
 */
#include "viewer/viewer_launcher.h"

#include <cstdio>

#include "common/com/activation.h"
#include "common/com/vistrel_remote.h"
#include "qelix/viewer/vistrel.h"

namespace qelix::viewer {

ViewerLauncher::~ViewerLauncher() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

void ViewerLauncher::Launch(const std::string& location) {
  com::RegisterVistrelRemoting();
  std::lock_guard lock(mutex_);
  // The location is captured by value because the thread can outlive the caller's string.
  threads_.emplace_back([location] {
    std::shared_ptr<com::IUnknown> object;
    std::string error;
    const HRESULT hr = com::CreateLocalServerObject(CLSID_Vistrel, &object, &error);
    auto viewer = com::QueryInterface<IVistrel>(object);
    if (com::Failed(hr) || !viewer) {
      std::fprintf(stderr, "vistrel: cannot start a viewer for %s: %s\n", location.c_str(),
                   error.c_str());
      return;
    }
    viewer->OpenDocument(location, 0);
    viewer->SetParam(std::string("Pos"), Variant::I4(0));
  });
}

}  // namespace qelix::viewer
