// Caller identity: the component context and the security call context.
//
// The host of an object (the in-process creator, or the engine host that
// serves a socket) gives the object a ComponentContext at creation. During
// a call the object asks it for the security context of that call: who
// started the call chain ("HOSTNAME\user"), or nothing when the host cannot
// tell. A host that dispatches calls on its own threads sets the context of
// each call with a CallContextScope on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/com/result.h"

namespace qelix::com {

struct CallContext {
  bool securityEnabled = true;
  // Account of the original caller, "HOSTNAME\user"; absent when the host
  // could not identify it (then `identityError` says why).
  std::optional<std::string> accountName;
  HRESULT identityError = -3;
  // The host's number of the client connection the call came over (never
  // 0 for a served client); 0 for calls made in process.
  uint64_t client = 0;
};

class ComponentContext {
 public:
  virtual ~ComponentContext() = default;
  // The security context of the call running on this thread, or nullopt
  // when the host supplies none.
  virtual std::optional<CallContext> CurrentCall() const = 0;
};

// Sets the call context of the current thread for its lifetime (nests).
class CallContextScope {
 public:
  explicit CallContextScope(CallContext context);
  ~CallContextScope();
  CallContextScope(const CallContextScope&) = delete;
  CallContextScope& operator=(const CallContextScope&) = delete;

 private:
  CallContext context_;
  const CallContext* previous_;
};

// The context set on this thread by a CallContextScope, or nullptr.
const CallContext* ThreadCallContext();

// "HOSTNAME\user" for a numeric user id; empty when the user is unknown.
std::string AccountNameOf(unsigned uid);

// Context for objects created in-process: the thread's call context when a
// host set one, otherwise this process's own account (the caller is us).
std::shared_ptr<ComponentContext> InProcessContext();

// Context for objects served by a host: only the thread's call context; a
// call without one has no security context.
std::shared_ptr<ComponentContext> HostedContext();

}  // namespace qelix::com
