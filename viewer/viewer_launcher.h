// ViewerLauncher: opens a document in a new vistrel process through the
// component layer (class Vistrel, one process per object), each on a
// thread of its own so the caller never waits for it.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace qelix::viewer {

class ViewerLauncher {
 public:
  ViewerLauncher() = default;
  ~ViewerLauncher();  // waits for launches under way
  ViewerLauncher(const ViewerLauncher&) = delete;
  ViewerLauncher& operator=(const ViewerLauncher&) = delete;

  void Launch(const std::string& location);

 private:
  std::mutex mutex_;
  std::list<std::thread> threads_;
};

}  // namespace qelix::viewer
