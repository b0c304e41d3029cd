/*
 * Carries component calls over one Unix stream socket: a Link sends call, reply and release
 * messages, runs incoming calls through the stubs of process-wide registered interfaces, and wraps
 * objects the peer exported in RemoteObject proxies. Objects sent out stay in exports_ under a
 * per-link id until released or the link ends. A client link reads on a detached thread that takes
 * turns with calling threads, and queues calls from the host for a detached event thread. A host
 * link runs calls on the thread in Serve and queues one-way calls for a sender thread.
 */
#include "common/com/remote.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "common/com/marshal.h"

namespace qelix::com {

namespace {

// The pseudo-object 0 of a host link: slot 1 creates an object by class id.
constexpr Guid kClassObjectIid = MakeGuid("{6E0C3F52-8E55-4E0B-9A57-2C8F1B0D4A61}");
constexpr uint16_t kCreateSlot = 1;
// Kind byte, call id, object id, interface id and slot: 1 + 4 + 4 + 16 + 2 = 27 bytes; Handle
// drops a shorter call before RunCall reads these fields.
constexpr size_t kCallHeader = 1 + 4 + 4 + 16 + 2;
// Kind, call id, result and out-values flag: 1 + 4 + 4 + 1 = 10, so out values start at offset 10
// of a reply.
constexpr size_t kReplyHeader = 1 + 4 + 4 + 1;
// Bounds the interface count GetObject reads, so a larger count fails the reader instead of
// growing the id list.
constexpr size_t kMaxInterfacesPerObject = 64;
// How long after a caller's read turn the reader thread leaves the socket
// to callers, so that a run of calls does not wake it for every reply.
constexpr auto kReaderGrace = std::chrono::milliseconds(5);
using Clock = std::chrono::steady_clock;

// Entries are shared pointers to const, so a copy taken by a lookup stays valid even if the
// interface is registered again meanwhile.
struct InterfaceTable {
  std::mutex mutex;
  std::vector<std::shared_ptr<const RemoteInterface>> entries;
};

InterfaceTable& Interfaces() {
  static InterfaceTable table;
  return table;
}

std::shared_ptr<const RemoteInterface> FindInterface(const Guid& iid) {
  InterfaceTable& t = Interfaces();
  std::lock_guard lock(t.mutex);
  for (const auto& e : t.entries)
    if (e->iid == iid) return e;
  return nullptr;
}

// Returns a copy, so PutObject queries objects without holding the table's lock.
std::vector<std::shared_ptr<const RemoteInterface>> AllInterfaces() {
  InterfaceTable& t = Interfaces();
  std::lock_guard lock(t.mutex);
  return t.entries;
}

// Slot 1 is Advise and slot 2 Unadvise, since slots are 1-based positions in this tuple.
constexpr auto kConnectionPointMethods =
    std::tuple{&IConnectionPoint::Advise, &IConnectionPoint::Unadvise};

class ConnectionPointProxy final : public marshal::ProxyBase<IConnectionPoint> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT Advise(std::shared_ptr<IUnknown> sink, uint32_t* cookie) override {
    return Forward(kConnectionPointMethods, &IConnectionPoint::Advise, sink, cookie);
  }
  HRESULT Unadvise(uint32_t cookie) override {
    return Forward(kConnectionPointMethods, &IConnectionPoint::Unadvise, cookie);
  }
};

}  // namespace

// Lets IConnectionPoint cross a link so that sinks can be advised on remote event sources.
void RegisterStandardRemoting() {
  RegisterRemoteInterface(
      marshal::Describe<IConnectionPoint, ConnectionPointProxy>(kConnectionPointMethods));
}

void RegisterRemoteInterface(RemoteInterface info) {
  InterfaceTable& t = Interfaces();
  std::lock_guard lock(t.mutex);
  auto entry = std::make_shared<const RemoteInterface>(std::move(info));
  // A re-registered iid is replaced in place; later lookups see the new description while running
  // calls keep the old one.
  for (auto& e : t.entries) {
    if (e->iid == entry->iid) {
      e = entry;
      return;
    }
  }
  t.entries.push_back(entry);
}

// Only iids this process has registered with a proxy maker get a proxy; for the others
// QueryInterface returns nullptr.
RemoteObject::RemoteObject(std::shared_ptr<Link> link, uint32_t id, const std::vector<Guid>& iids)
    : link_(std::move(link)), id_(id) {
  for (const Guid& iid : iids) {
    auto info = FindInterface(iid);
    if (info && info->makeProxy) proxies_.emplace_back(iid, info->makeProxy(*this));
  }
}

// Sends a release for this id and lowers the link's import count, which can end a client link.
RemoteObject::~RemoteObject() { link_->ReleaseRemote(id_); }

void* RemoteObject::QueryInterface(const Guid& iid) {
  if (iid == IUnknown::kIid) return static_cast<IUnknown*>(this);
  for (auto& [id, proxy] : proxies_)
    if (id == iid) return proxy->Interface();
  return nullptr;
}

Link::Link(int fd, Role role) : fd_(fd), role_(role), reader_(fd) {}

// The sender thread is joined before the descriptor closes, so it never writes to a closed
// descriptor.
Link::~Link() {
  if (sender_.joinable()) sender_.join();
  close(fd_);
}

// Each detached thread holds a shared pointer, so the link lives until both loops have ended, even
// after the caller drops it.
std::shared_ptr<Link> Link::Client(int fd) {
  auto link = std::shared_ptr<Link>(new Link(fd, Role::kClient));
  std::thread([link] { link->ClientReadLoop(); }).detach();
  std::thread([link] { link->EventLoop(); }).detach();
  return link;
}

// No thread is started here; the host's caller runs Serve, and a sender thread starts on the first
// Post.
std::shared_ptr<Link> Link::Host(int fd, CallContext caller, Factory factory, CallFilter filter) {
  auto link = std::shared_ptr<Link>(new Link(fd, Role::kHost));
  // A send that makes no progress for this long fails, and the link closes.
  const timeval stall{static_cast<time_t>(kHostSendStall.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
  link->caller_ = std::move(caller);
  link->factory_ = std::move(factory);
  link->filter_ = std::move(filter);
  return link;
}

// A host first tries to send its queued events; if the sender holds the send lock past
// kCloseFlushStall, the flush is skipped.
void Link::Close() {
  if (role_ == Role::kHost && !closed_) {
    const timeval brief{static_cast<time_t>(kCloseFlushStall.count()), 0};
    std::unique_lock send(send_mutex_, std::defer_lock);
    if (send.try_lock_for(kCloseFlushStall)) {
      // Shortens the send timeout so each flushed message to a peer that reads nothing stalls at
      // most kCloseFlushStall.
      setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &brief, sizeof brief);
      FlushOutbox();
    }
  }
  Shutdown();
}

// shutdown() wakes any thread blocked in recv, poll or send on the socket; notifying under mutex_
// keeps a waiter that just tested closed_ from missing the wake-up.
void Link::Shutdown() {
  closed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  replied_.notify_all();
  event_ready_.notify_all();
  reader_wake_.notify_all();
  outbox_ready_.notify_all();
}

// Queued events go out before this message, keeping their order; a failed send shuts the link
// down.
bool Link::Send(const WireWriter& w) {
  if (closed_) return false;
  std::lock_guard lock(send_mutex_);
  if (FlushOutbox() && SendMessage(fd_, w)) return true;
  Shutdown();
  return false;
}

// Caller holds send_mutex_. Each message is taken out under mutex_ and sent without it, so Post is
// not blocked by a slow send.
bool Link::FlushOutbox() {
  for (;;) {
    WireWriter next;
    {
      std::lock_guard lock(mutex_);
      if (outbox_.empty()) return true;
      next = std::move(outbox_.front());
      outbox_.pop_front();
    }
    if (!SendMessage(fd_, next)) return false;
  }
}

// The outbox holds at most kMaxQueuedEvents; the sender thread starts with the first queued
// message.
bool Link::Post(WireWriter&& w) {
  bool overflow = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    overflow = outbox_.size() >= kMaxQueuedEvents;
    if (!overflow) {
      outbox_.push_back(std::move(w));
      if (!sender_.joinable()) sender_ = std::thread([this] { SenderLoop(); });
      outbox_ready_.notify_one();
    }
  }
  if (overflow) Shutdown();  // the client reads nothing of what it is sent
  return !overflow;
}

// mutex_ is released while flushing so that Post can keep queueing during a slow send.
void Link::SenderLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    outbox_ready_.wait(lock, [&] { return closed_ || !outbox_.empty(); });
    if (closed_) return;
    lock.unlock();
    bool sent;
    {
      std::lock_guard send(send_mutex_);
      sent = FlushOutbox();
    }
    if (!sent) Shutdown();
    lock.lock();
  }
}

// Reads at least one message, then handles every whole message already buffered in the same turn.
bool Link::ReadAndHandle() {
  std::vector<uint8_t> message;
  do {
    if (reader_.Read(&message) != ReadStatus::kOk) return false;
    if (!Handle(std::move(message))) return false;
  } while (reader_.HasMessage());
  return true;
}

// The exports are swapped out under the lock and destroyed after it is released, so object
// destructors that use the link do not block on mutex_.
void Link::ReadLoop() {
  while (!closed_ && ReadAndHandle()) {
  }
  Shutdown();
  std::map<uint32_t, std::shared_ptr<IUnknown>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(exports_);
  }
}

void Link::ClientReadLoop() {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    // Stays off the socket while a caller reads it or one read within kReaderGrace, so a run of
    // calls reads its own replies.
    if (reading_ || Clock::now() - last_call_turn_ < kReaderGrace) {
      reader_wake_.wait_for(lock, kReaderGrace);
      continue;
    }
    // If a caller finishes a read turn while this thread polls, the readiness poll reported may
    // already be consumed, so the turn count is compared after the poll.
    const uint64_t turns = turns_;
    lock.unlock();
    pollfd ready{fd_, POLLIN, 0};
    // No timeout: Shutdown's shutdown() makes the poll return.
    const int n = poll(&ready, 1, -1);
    const int error = errno;
    lock.lock();
    if (n < 0 && error != EINTR) break;
    // Whatever woke us may already have been read by a caller.
    if (n <= 0 || reading_ || turns_ != turns) continue;
    reading_ = true;
    lock.unlock();
    const bool ok = ReadAndHandle();
    lock.lock();
    reading_ = false;
    ++turns_;
    replied_.notify_all();
    if (!ok) break;
  }
  lock.unlock();
  // The event thread drops the exports once it has run the events that
  // came before the end: a host may send one and close at once.
  Shutdown();
}

// Called with the lock held. The caller reads the socket itself when no one else does, handling
// whatever arrives, including other callers' replies and events, until its own reply is marked
// done.
void Link::AwaitReply(std::unique_lock<std::mutex>& lock, const bool& done) {
  while (!done && !closed_) {
    if (reading_) {
      replied_.wait(lock);
      continue;
    }
    reading_ = true;
    lock.unlock();
    const bool ok = ReadAndHandle();
    if (!ok) Shutdown();
    lock.lock();
    reading_ = false;
    ++turns_;
    // Keeps the reader thread back for kReaderGrace after this turn.
    last_call_turn_ = Clock::now();
    replied_.notify_all();
  }
}

// Takes the sender thread out under mutex_ once the read loop has closed the link, then joins it.
void Link::Serve() {
  ReadLoop();
  std::thread sender;
  {
    std::lock_guard lock(mutex_);
    sender.swap(sender_);
  }
  if (sender.joinable()) sender.join();
}

// Runs host calls one at a time in arrival order; after close, events already queued still run
// before the exports are dropped.
void Link::EventLoop() {
  for (;;) {
    std::vector<uint8_t> message;
    {
      std::unique_lock lock(mutex_);
      event_ready_.wait(lock, [&] { return closed_ || !events_.empty(); });
      if (events_.empty()) {
        std::map<uint32_t, std::shared_ptr<IUnknown>> dropped;
        dropped.swap(exports_);
        lock.unlock();
        return;
      }
      message = std::move(events_.front());
      events_.pop_front();
    }
    RunCall(std::move(message));
  }
}

// A reply whose call id has no waiter, an unknown release id or an unknown kind returns false,
// which ends the link.
bool Link::Handle(std::vector<uint8_t>&& message) {
  WireReader r(message);
  const uint8_t kind = r.U8();
  if (kind == kReply) {
    const uint32_t call = r.U32();
    if (!r.ok()) return false;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(waiters_.begin(), waiters_.end(),
                           [&](const auto& w) { return w.first == call; });
    if (it == waiters_.end()) return false;
    it->second->reply = std::move(message);
    it->second->done = true;
    *it = waiters_.back();
    waiters_.pop_back();
    replied_.notify_all();
    return true;
  }
  if (kind == kRelease) {
    const uint32_t id = r.U32();
    if (!r.AtEnd()) return false;
    // Declared before the lock guard, so the released object is destroyed after the lock is let
    // go.
    std::shared_ptr<IUnknown> dropped;
    std::lock_guard lock(mutex_);
    auto it = exports_.find(id);
    if (it == exports_.end()) return false;
    dropped = std::move(it->second);
    exports_.erase(it);
    return true;
  }
  if (kind != kCall || message.size() < kCallHeader) return false;
  if (role_ == Role::kClient) {
    // Calls from the host (events) run on the event thread.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(message));
    event_ready_.notify_one();
    return true;
  }
  // Host calls run on the reading thread, so one client's calls run one at a time in order; a call
  // that closed the link stops the loop.
  RunCall(std::move(message));
  return !closed_;
}

void Link::RunCall(std::vector<uint8_t> message) {
  WireReader r(message);
  r.U8();
  const uint32_t call = r.U32();
  const uint32_t id = r.U32();
  const Guid iid = r.Id();
  const uint16_t slot = r.U16();

  // The reply's header comes first and the stub appends the out values;
  // the result and whether out values follow are filled in afterwards.
  WireWriter reply;
  reply.U8(kReply);
  reply.U32(call);
  reply.U32(0);
  reply.U8(0);
  HRESULT hr = S_OK;
  bool wellFormed = true;
  bool ranStub = false;

  std::optional<CallContextScope> scope;
  // The peer's call context is current for the call's whole run, including the factory and stubs.
  if (role_ == Role::kHost) scope.emplace(caller_);

  if (id == 0) {
    // Object creation (host links only).
    const Guid clsid = r.Id();
    // Creation needs the class-object interface, slot 1, nothing after the class id, and a
    // non-zero call id since its answer is the object.
    wellFormed = role_ == Role::kHost && iid == kClassObjectIid && slot == kCreateSlot &&
                 r.AtEnd() && call != 0;
    std::shared_ptr<IUnknown> object;
    if (wellFormed) hr = factory_ ? factory_(clsid, &object) : REGDB_E_CLASSNOTREG;
    if (wellFormed && Succeeded(hr)) PutObject(reply, object);
  } else {
    std::shared_ptr<IUnknown> object;
    {
      std::lock_guard lock(mutex_);
      auto it = exports_.find(id);
      if (it != exports_.end()) object = it->second;
    }
    auto info = FindInterface(iid);
    // For example, with two stubs only slots 1 and 2 reach a stub; anything else, or an unknown
    // object or interface, is malformed.
    if (!object || !info || slot == 0 || slot > info->stubs.size()) {
      wellFormed = false;
    } else if (filter_ && !filter_(iid, slot)) {
      hr = E_ACCESSDENIED;
    } else {
      ranStub = true;
      wellFormed = info->stubs[slot - 1](object.get(), *this, r, reply, &hr);
    }
  }
  if (!wellFormed) {
    // A peer that sends nonsense loses its connection, nothing else.
    Shutdown();
    return;
  }
  // Call id 0 marks a one-way call: nothing is sent back, even on failure.
  if (call == 0) return;  // one-way
  // Offset 5 is the result, after the kind byte and the call id.
  reply.PatchU32(1 + 4, static_cast<uint32_t>(hr));
  // A refused call ran no stub and so has no out values to send back.
  reply.PatchU8(kReplyHeader - 1, reply.size() > kReplyHeader || ranStub ? 1 : 0);
  Send(reply);
}

// imports_ is raised before the call and lowered by ReleaseRemote(0), which sends nothing; a
// created proxy adds its own count in GetObject, so a failed creation on an unused client link
// ends it.
HRESULT Link::CreateObject(const Guid& clsid, std::shared_ptr<IUnknown>* object) {
  {
    std::lock_guard lock(mutex_);
    ++imports_;  // keeps the link open while the reply is on its way
  }
  WireWriter call = CallMessage(0, kClassObjectIid, kCreateSlot);
  call.Id(clsid);
  std::vector<uint8_t> reply;
  size_t outs = 0;
  HRESULT hr = Call(kClassObjectIid, call, &reply, &outs);
  // A successful reply without out values lacks the object and counts as a lost connection.
  if (Succeeded(hr) && outs == 0) hr = RPC_E_DISCONNECTED;
  if (Succeeded(hr)) {
    WireReader r(std::span<const uint8_t>(reply).subspan(outs));
    *object = GetObject(r);
    if (!r.AtEnd() || !*object) hr = RPC_E_DISCONNECTED;
  }
  ReleaseRemote(0);
  return hr;
}

WireWriter Link::CallMessage(uint32_t id, const Guid& iid, uint16_t slot) {
  WireWriter w;
  w.U8(kCall);
  w.U32(0);  // call id, given by Call()
  w.U32(id);
  w.Id(iid);
  w.U16(slot);
  return w;
}

// Calls of a one-way interface get id 0 and no waiter; other calls get the next id.
HRESULT Link::Call(const Guid& iid, WireWriter& w, std::vector<uint8_t>* reply, size_t* outs) {
  auto info = FindInterface(iid);
  const bool oneWay = info && info->oneWay;
  Waiter waiter;
  uint32_t call = 0;
  if (!oneWay) {
    std::lock_guard lock(mutex_);
    call = next_call_++;
    // The counter skips 0 on wrap, since 0 means one-way.
    if (next_call_ == 0) next_call_ = 1;
    waiters_.emplace_back(call, &waiter);
  }
  w.PatchU32(1, call);
  // The host's one-way calls go through the outbox so its serving thread never blocks on a client
  // that does not read.
  if (oneWay && role_ == Role::kHost) return Post(std::move(w)) ? S_OK : RPC_E_DISCONNECTED;
  const bool sent = Send(w);
  if (oneWay) return sent ? S_OK : RPC_E_DISCONNECTED;
  std::unique_lock lock(mutex_);
  // A client waits by taking read turns; a host waits for the thread in Serve to hand over the
  // reply.
  if (role_ == Role::kClient)
    AwaitReply(lock, waiter.done);
  else
    replied_.wait(lock, [&] { return waiter.done || closed_.load(); });
  // Removing the waiter keeps a later Handle from writing into this stack Waiter after return.
  if (!waiter.done) {
    std::erase_if(waiters_, [&](const auto& entry) { return entry.first == call; });
    return RPC_E_DISCONNECTED;
  }
  WireReader r(waiter.reply);
  r.U8();
  r.U32();
  const HRESULT hr = static_cast<HRESULT>(r.U32());
  const bool hasOuts = r.Present();
  if (!r.ok()) return RPC_E_DISCONNECTED;
  *reply = std::move(waiter.reply);
  *outs = hasOuts ? kReplyHeader : 0;
  return hr;
}

// A null object is written as id 0. Otherwise every registered interface the object answers is
// listed, and the object is held in exports_ until the peer releases it.
void Link::PutObject(WireWriter& w, const std::shared_ptr<IUnknown>& object) {
  if (!object) {
    w.U32(0);
    return;
  }
  std::vector<Guid> iids;
  for (const auto& info : AllInterfaces())
    if (object->QueryInterface(info->iid)) iids.push_back(info->iid);
  uint32_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_export_++;
    exports_[id] = object;
  }
  w.U32(id);
  w.U16(static_cast<uint16_t>(iids.size()));
  for (const Guid& iid : iids) w.Id(iid);
}

std::shared_ptr<IUnknown> Link::GetObject(WireReader& r) {
  const uint32_t id = r.U32();
  if (id == 0) return nullptr;
  const uint16_t count = r.U16();
  if (count > kMaxInterfacesPerObject) r.Fail();
  std::vector<Guid> iids;
  for (uint16_t i = 0; r.ok() && i < count; ++i) iids.push_back(r.Id());
  if (!r.ok()) return nullptr;
  {
    std::lock_guard lock(mutex_);
    ++imports_;
  }
  // Each proxy holds the link, so a link lives at least as long as the objects imported through
  // it.
  return std::make_shared<RemoteObject>(shared_from_this(), id, iids);
}

// Id 0 sends nothing and only lowers the count; no release is sent on a closed link.
void Link::ReleaseRemote(uint32_t id) {
  if (id != 0 && !closed_) {
    WireWriter w;
    w.U8(kRelease);
    w.U32(id);
    Send(w);
  }
  bool last;
  {
    std::lock_guard lock(mutex_);
    last = --imports_ == 0;
  }
  // A client link lives as long as the objects it brought in.
  if (last && role_ == Role::kClient) Shutdown();
}

}  // namespace qelix::com
