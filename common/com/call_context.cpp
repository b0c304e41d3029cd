/*
 * Keeps the context of the running call in a thread-local pointer that CallContextScope objects
 * set and restore, and serves it through two shared ComponentContext singletons. The in-process
 * one falls back to this process's effective user when no scope is set. The hosted one returns
 * nothing in that case.
 */
#include "common/com/call_context.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qelix::com {

namespace {

// Points at the context of the innermost live scope on this thread, or is nullptr outside any
// scope.
thread_local const CallContext* t_current = nullptr;

class ThreadContext : public ComponentContext {
 public:
  explicit ThreadContext(bool fall_back_to_process) : fall_back_(fall_back_to_process) {}

  std::optional<CallContext> CurrentCall() const override {
    if (t_current) return *t_current;
    if (!fall_back_) return std::nullopt;
    CallContext own;
    std::string name = AccountNameOf(static_cast<unsigned>(geteuid()));
    // An unknown effective user leaves accountName absent and identityError at its default.
    if (!name.empty()) own.accountName = name;
    return own;
  }

 private:
  bool fall_back_;
};

}  // namespace

CallContextScope::CallContextScope(CallContext context)
    : context_(std::move(context)), previous_(t_current) {
  t_current = &context_;
}

// Restoring the saved pointer means nested scopes must end in reverse order of creation.
CallContextScope::~CallContextScope() { t_current = previous_; }

const CallContext* ThreadCallContext() { return t_current; }

std::string AccountNameOf(unsigned uid) {
  char host[256] = {};
  // One byte less than the buffer is passed, so the zeroed last byte still ends a truncated name.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) != 0 || !found)
    return "";
  return std::string(host) + "\\" + found->pw_name;
}

std::shared_ptr<ComponentContext> InProcessContext() {
  static const auto context = std::make_shared<ThreadContext>(true);
  return context;
}

std::shared_ptr<ComponentContext> HostedContext() {
  static const auto context = std::make_shared<ThreadContext>(false);
  return context;
}

}  // namespace qelix::com
