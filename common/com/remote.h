// Remote objects: one end of a socket between a client process and a
// component host, and the objects reached through it.
//
// A Link carries calls both ways over one connected Unix socket (frames of
// wire.h). Objects handed to the peer are *exported*: the link keeps a
// reference and numbers them; the peer sees them as RemoteObjects, whose
// interfaces are proxies that turn every method call into a message. When
// the peer's last reference goes, it sends a release and the export is
// dropped. When the socket closes, every export is dropped and every
// waiting call answers RPC_E_DISCONNECTED.
//
// Roles. On a client link, a thread waiting for its reply reads the socket
// itself when no other thread does (so the reply wakes the caller
// directly); a reader thread of the link takes over once no call has been
// made for a moment, for events that come while the client is quiet.
// Every reader waits for the socket as ReadWait (read_wait.h) says: a
// short spin while answers come quickly, a blocking recv otherwise.
// Incoming calls (events) run on an event thread of the link, so a sink
// may call back into the host; the link closes itself when its last
// imported object goes. A host link is served by Serve() on the host's
// thread for that client: each call runs there with the client's identity
// set as the thread's call context.
//
// A host never waits on a client that does not read. Events (one-way calls
// to the client's objects) are queued and sent by a sender thread of the
// link, so the call that raised them, usually another client's, goes on at
// once; queued events go out before the link's next reply, in order. A
// client that takes nothing of what it is sent for kHostSendStall, or lets
// kMaxQueuedEvents events pile up, loses its link. Closing a host link
// sends what is still queued first (for at most kCloseFlushStall), since a
// server may raise an event and end at once.
//
// Interfaces cross only when registered (RegisterRemoteInterface): a stub
// table to run calls on exported objects and a proxy maker for imported
// ones. Interfaces marked one-way (events) never wait for a reply.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/com/call_context.h"
#include "common/com/object.h"
#include "common/com/wire.h"

namespace qelix::com {

class Link;
class RemoteObject;

namespace marshal {
using Stub = std::function<bool(IUnknown* object, Link& link, class WireReader& in,
                                class WireWriter& out, HRESULT* result)>;
}

// One interface proxy inside a RemoteObject.
class InterfaceProxy {
 public:
  virtual ~InterfaceProxy() = default;
  // The proxy as a pointer to its interface (what QueryInterface answers).
  virtual void* Interface() = 0;
};

struct RemoteInterface {
  Guid iid;
  std::vector<marshal::Stub> stubs;  // slot 1 is stubs[0]
  std::function<std::unique_ptr<InterfaceProxy>(RemoteObject& owner)> makeProxy;
  bool oneWay = false;
};

// Registers (or replaces) how an interface crosses. Thread-safe.
void RegisterRemoteInterface(RemoteInterface info);
// Registers the component layer's own interfaces (IConnectionPoint).
void RegisterStandardRemoting();

// The object on the other side of a link: QueryInterface answers a proxy
// for each registered interface the real object has.
class RemoteObject final : public IUnknown {
 public:
  RemoteObject(std::shared_ptr<Link> link, uint32_t id, const std::vector<Guid>& iids);
  ~RemoteObject() override;
  void* QueryInterface(const Guid& iid) override;

  Link& link() const { return *link_; }
  uint32_t id() const { return id_; }

 private:
  std::shared_ptr<Link> link_;
  uint32_t id_;
  std::vector<std::pair<Guid, std::unique_ptr<InterfaceProxy>>> proxies_;
};

inline constexpr std::chrono::seconds kHostSendStall{30};
inline constexpr std::chrono::seconds kCloseFlushStall{1};
inline constexpr size_t kMaxQueuedEvents = 4096;

class Link : public std::enable_shared_from_this<Link> {
 public:
  enum class Role { kClient, kHost };
  // Makes objects for a host link's clients; absent on client links.
  using Factory = std::function<HRESULT(const Guid& clsid, std::shared_ptr<IUnknown>* object)>;
  // Whether a call may reach an exported object (checked before the stub
  // runs; a refused call answers E_ACCESSDENIED).
  using CallFilter = std::function<bool(const Guid& iid, uint16_t slot)>;

  // Takes ownership of the connected socket `fd`. A client link starts its
  // threads at once.
  static std::shared_ptr<Link> Client(int fd);
  static std::shared_ptr<Link> Host(int fd, CallContext caller, Factory factory,
                                    CallFilter filter = nullptr);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Host: reads and runs calls until the client goes or the link is
  // closed, then drops the client's objects.
  void Serve();
  // Shuts the socket down; blocked reads and calls return. A host link
  // sends its queued events first.
  void Close();
  bool closed() const { return closed_.load(); }

  // Client: asks the host for a new object of `clsid`.
  HRESULT CreateObject(const Guid& clsid, std::shared_ptr<IUnknown>* object);

  // Starts the message of a call to method `slot` of interface `iid` of
  // the peer's object `id`; the caller appends the arguments and passes
  // it to Call().
  static WireWriter CallMessage(uint32_t id, const Guid& iid, uint16_t slot);
  // Sends a call made by CallMessage for interface `iid` and waits for the
  // reply (not for one-way interfaces). `reply` then holds the reply message and `outs`
  // the offset of its out values, or 0 when it carries none (the call
  // failed before reaching the object).
  HRESULT Call(const Guid& iid, WireWriter& call, std::vector<uint8_t>* reply, size_t* outs);

  // Object references in arguments.
  void PutObject(WireWriter& w, const std::shared_ptr<IUnknown>& object);
  std::shared_ptr<IUnknown> GetObject(WireReader& r);

  // Called by RemoteObject when the last local reference goes.
  void ReleaseRemote(uint32_t id);

 private:
  Link(int fd, Role role);
  void ReadLoop();
  void ClientReadLoop();
  void EventLoop();
  // Handles one message; false when it is malformed.
  bool Handle(std::vector<uint8_t>&& message);
  // Reads and handles one message and every whole message buffered after
  // it; the caller holds the read turn. False when the link must close.
  bool ReadAndHandle();
  // Client: waits for `waiter`, reading the socket while the turn is free.
  void AwaitReply(std::unique_lock<std::mutex>& lock, const bool& done);
  void RunCall(std::vector<uint8_t> message);
  bool Send(const WireWriter& w);
  // Host: queues an event for the sender thread.
  bool Post(WireWriter&& w);
  void SenderLoop();
  // Sends the queued events; the caller holds send_mutex_.
  bool FlushOutbox();
  void Shutdown();

  const int fd_;
  const Role role_;
  CallContext caller_;
  Factory factory_;
  CallFilter filter_;
  std::atomic<bool> closed_{false};

  std::timed_mutex send_mutex_;
  MessageReader reader_;  // used only by the holder of the read turn
  std::thread sender_;    // host: sends queued events; joined by Serve()

  std::mutex mutex_;  // guards everything below
  uint32_t next_call_ = 1;
  struct Waiter {
    bool done = false;
    std::vector<uint8_t> reply;
  };
  // Calls waiting for their reply (a few at a time: a linear search).
  std::vector<std::pair<uint32_t, Waiter*>> waiters_;
  std::condition_variable replied_;
  uint32_t next_export_ = 1;
  std::map<uint32_t, std::shared_ptr<IUnknown>> exports_;
  int imports_ = 0;
  std::deque<std::vector<uint8_t>> events_;
  std::condition_variable event_ready_;
  std::deque<WireWriter> outbox_;  // host: events waiting to be sent
  std::condition_variable outbox_ready_;
  // The read turn of a client link.
  bool reading_ = false;
  uint64_t turns_ = 0;  // read turns ended so far
  std::chrono::steady_clock::time_point last_call_turn_;
  std::condition_variable reader_wake_;
};

}  // namespace qelix::com
