// The search application's hold on the creator program (class
// DocBaseCreator): the busy check before a new operation, making the
// object through the component layer, and hearing of the end. The creator
// posts the end message to the window object given to SetNotify; it is
// delivered on the thread of `context` as a call of `on_end`.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "creator/idoc_base_creator.h"

namespace qelix::app {

// The message the creator posts at the end (a window message number of the
// product: the first user message plus one).
inline constexpr uint32_t kCreatorEndMessage = 0x0400 + 1;

class CreatorLink {
 public:
  // True when a creator is held and reports busy; an idle one is released.
  bool Busy();
  // Makes the creator object; S_OK or the component layer's code.
  com::HRESULT Make();
  creator::IDocBaseCreator* creator() const { return creator_.get(); }
  // SetNotify with a window object that calls `on_end` on `context`'s
  // thread when the end message comes.
  com::HRESULT Notify(QObject* context, std::function<void()> on_end);
  void Drop() { creator_.reset(); }

 private:
  std::shared_ptr<creator::IDocBaseCreator> creator_;
};

}  // namespace qelix::app
