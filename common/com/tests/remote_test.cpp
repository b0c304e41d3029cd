// Proxies and stubs over a socket pair: every kind of parameter, object
// references both ways, one-way events, and a peer that goes away.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "common/com/marshal.h"
#include "common/com/remote.h"

namespace qelix::com {
namespace {

// Echo carries every kind of parameter the tests send: a string that may be absent, a by-value
// number and variant, an optional variant pointer, and in/out and out pointers.
class IProbe : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{5B1A4C9E-0D2F-4E61-8A37-9C0B2D4E6F81}");
  virtual HRESULT Echo(const BStr& text, uint32_t n, const Variant& v, const Variant* maybe,
                       uint32_t* io, std::string* out, BStr* ioText, Variant* ioVar) = 0;
  virtual HRESULT Subscribe(std::shared_ptr<IUnknown> sink) = 0;
  virtual HRESULT Fire(uint32_t value) = 0;
};

class IProbeEvents : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{5B1A4C9E-0D2F-4E61-8A37-9C0B2D4E6F82}");
  virtual HRESULT Ping(uint32_t value) = 0;
};

// The proxies forward with these tuples and SetUp registers the same tuples through Describe, so
// the client and host work from one method list.
constexpr auto kProbeMethods = std::tuple{&IProbe::Echo, &IProbe::Subscribe, &IProbe::Fire};
constexpr auto kProbeEventMethods = std::tuple{&IProbeEvents::Ping};

class ProbeProxy final : public marshal::ProxyBase<IProbe> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT Echo(const BStr& text, uint32_t n, const Variant& v, const Variant* maybe, uint32_t* io,
               std::string* out, BStr* ioText, Variant* ioVar) override {
    return Forward(kProbeMethods, &IProbe::Echo, text, n, v, maybe, io, out, ioText, ioVar);
  }
  HRESULT Subscribe(std::shared_ptr<IUnknown> sink) override {
    return Forward(kProbeMethods, &IProbe::Subscribe, sink);
  }
  HRESULT Fire(uint32_t value) override { return Forward(kProbeMethods, &IProbe::Fire, value); }
};

class ProbeEventsProxy final : public marshal::ProxyBase<IProbeEvents> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT Ping(uint32_t value) override {
    return Forward(kProbeEventMethods, &IProbeEvents::Ping, value);
  }
};

// The real object, living on the host side.
class Probe final : public IProbe {
 public:
  void* QueryInterface(const Guid& iid) override {
    return iid == IProbe::kIid || iid == IUnknown::kIid ? this : nullptr;
  }
  HRESULT Echo(const BStr& text, uint32_t n, const Variant& v, const Variant* maybe, uint32_t* io,
               std::string* out, BStr* ioText, Variant* ioVar) override {
    // Every pointer is used only when non-null, so the call that passes only nulls still returns a
    // result.
    if (io) *io += n;
    // The output shows whether text arrived and whether maybe was given: "x" with maybe gives
    // "text:x+maybe", and no text gives "absent".
    if (out) *out = (text ? "text:" + *text : "absent") + (maybe ? "+maybe" : "");
    // A present ioText gets "!" appended ("hi" gives "hi!"); an absent one stays absent.
    if (ioText) *ioText = ioText->has_value() ? BStr(**ioText + "!") : BStr();
    // ioVar takes v only while it is empty, so an I4(3) passed in comes back unchanged.
    if (ioVar && ioVar->IsEmpty()) *ioVar = v;
    // The account name comes from the thread's call context and is empty when there is no context
    // or no name; the tests expect the name the host was given in SetUp.
    caller = ThreadCallContext() && ThreadCallContext()->accountName
                 ? *ThreadCallContext()->accountName
                 : "";
    // The result is derived from n so tests can check that an HRESULT, including a negative one,
    // crosses the link: n=12 gives 2 and n=0 gives -10.
    return static_cast<HRESULT>(n) - 10;
  }
  HRESULT Subscribe(std::shared_ptr<IUnknown> s) override {
    // The sink is kept only if it answers IProbeEvents.
    sink = com::QueryInterface<IProbeEvents>(s);
    return sink ? S_OK : E_NOINTERFACE;
  }
  // Without a subscribed sink, Fire fails with E_FAIL.
  HRESULT Fire(uint32_t value) override { return sink ? sink->Ping(value) : E_FAIL; }
  std::shared_ptr<IProbeEvents> sink;
  std::string caller;
};

class Pings final : public IProbeEvents {
 public:
  void* QueryInterface(const Guid& iid) override {
    return iid == IProbeEvents::kIid || iid == IUnknown::kIid ? this : nullptr;
  }
  // Ping can run on a thread other than the test's, hence the lock and the notify.
  HRESULT Ping(uint32_t value) override {
    std::lock_guard lock(mutex);
    values.push_back(value);
    changed.notify_all();
    return S_OK;
  }
  // WaitFor returns false after five seconds, so a lost event fails the test instead of hanging
  // it.
  bool WaitFor(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return values.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint32_t> values;
};

constexpr Guid kProbeClass = MakeGuid("{5B1A4C9E-0D2F-4E61-8A37-9C0B2D4E6F80}");

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRemoteInterface(marshal::Describe<IProbe, ProbeProxy>(kProbeMethods));
    RegisterRemoteInterface(
        marshal::Describe<IProbeEvents, ProbeEventsProxy>(kProbeEventMethods, true));
    // fds_[0] becomes the host end and fds_[1] the client end.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    CallContext caller;
    caller.accountName = "box\\alice";
    host_ = Link::Host(
        fds_[0], caller,
        [this](const Guid& clsid, std::shared_ptr<IUnknown>* object) {
          if (clsid != kProbeClass) return REGDB_E_CLASSNOTREG;
          *object = probe_;
          return S_OK;
        });
    // TearDown closes the host before joining, so Serve can return and the join can finish.
    server_ = std::thread([this] { host_->Serve(); });
    client_ = Link::Client(fds_[1]);
  }
  void TearDown() override {
    host_->Close();
    server_.join();
  }

  int fds_[2];
  std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
  std::shared_ptr<Link> host_, client_;
  std::thread server_;
};

TEST_F(RemoteTest, ParametersCrossAsInProcess) {
  std::shared_ptr<IUnknown> object, none;
  ASSERT_EQ(client_->CreateObject(kProbeClass, &object), S_OK);
  EXPECT_EQ(client_->CreateObject(MakeGuid("{00000000-0000-0000-0000-000000000001}"), &none),
            REGDB_E_CLASSNOTREG);
  auto probe = QueryInterface<IProbe>(object);
  ASSERT_TRUE(probe);
  EXPECT_FALSE(QueryInterface<IProbeEvents>(object));

  uint32_t io = 5;
  std::string out = "old";
  BStr ioText = "hi";
  Variant ioVar;
  const Variant maybe = Variant::I2(1);
  std::vector<uint8_t> big(300000, 7);
  // Traced: io 5+12=17, out "text:x+maybe", ioText "hi!", ioVar takes the 300000-byte array
  // because it starts empty, and the result is 12-10=2.
  EXPECT_EQ(probe->Echo("x", 12, Variant::UI1Array(big), &maybe, &io, &out, &ioText, &ioVar), 2);
  EXPECT_EQ(io, 17u);
  EXPECT_EQ(out, "text:x+maybe");
  EXPECT_EQ(ioText, "hi!");
  EXPECT_EQ(ioVar.ui1_array(), big);
  EXPECT_EQ(probe_->caller, "box\\alice");

  // Absent strings and out parameters stay absent; a filled variant stays.
  ioText.reset();
  ioVar = Variant::I4(3);
  // No text and no maybe give "absent"; n=0 gives -10.
  EXPECT_EQ(probe->Echo(std::nullopt, 0, Variant(), nullptr, nullptr, &out, &ioText, &ioVar), -10);
  EXPECT_EQ(out, "absent");
  EXPECT_EQ(ioText, std::nullopt);
  EXPECT_EQ(ioVar, Variant::I4(3));
  EXPECT_EQ(probe->Echo("y", 1, Variant(), nullptr, nullptr, nullptr, nullptr, nullptr), -9);
}

// Threads calling through one link each get their own reply, whichever
// thread happens to read it from the socket.
TEST_F(RemoteTest, ConcurrentCallersGetTheirOwnReplies) {
  std::shared_ptr<IUnknown> object;
  ASSERT_EQ(client_->CreateObject(kProbeClass, &object), S_OK);
  auto probe = QueryInterface<IProbe>(object);
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      const std::string name = "caller" + std::to_string(t);
      for (uint32_t i = 0; i < 300; ++i) {
        // Each thread starts io at t*1000, so a reply delivered to the wrong thread shows up:
        // thread 2 at i=7 expects io 2007 and result -3.
        uint32_t io = t * 1000;
        std::string out;
        const HRESULT hr = probe->Echo(name, i, Variant(), nullptr, &io, &out, nullptr, nullptr);
        if (hr != static_cast<HRESULT>(i) - 10 || io != t * 1000 + i || out != "text:" + name)
          ++wrong;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(RemoteTest, EventsReachTheClientsSinkAndReleasesFollow) {
  std::shared_ptr<IUnknown> object;
  ASSERT_EQ(client_->CreateObject(kProbeClass, &object), S_OK);
  auto probe = QueryInterface<IProbe>(object);
  auto pings = std::make_shared<Pings>();
  ASSERT_EQ(probe->Subscribe(pings), S_OK);
  // The second reference is the one the link holds for the host.
  EXPECT_EQ(pings.use_count(), 2);  // held by the link for the host
  EXPECT_EQ(probe->Fire(41), S_OK);
  EXPECT_EQ(probe->Fire(42), S_OK);
  // Events arrive on another thread, so the test waits for both before comparing.
  ASSERT_TRUE(pings->WaitFor(2));
  EXPECT_EQ(pings->values, (std::vector<uint32_t>{41, 42}));

  // The host drops its sink proxy: the client's export goes too.
  probe_->sink.reset();
  // The release crosses the link asynchronously, so the test polls for up to one second.
  for (int i = 0; i < 100 && pings.use_count() > 1; ++i) usleep(10000);
  EXPECT_EQ(pings.use_count(), 1);
}

TEST_F(RemoteTest, CallsFailCleanlyWhenTheHostGoes) {
  std::shared_ptr<IUnknown> object;
  ASSERT_EQ(client_->CreateObject(kProbeClass, &object), S_OK);
  auto probe = QueryInterface<IProbe>(object);
  host_->Close();
  // After the host closes, a call returns RPC_E_DISCONNECTED instead of waiting for a reply.
  EXPECT_EQ(probe->Fire(1), RPC_E_DISCONNECTED);
}

TEST_F(RemoteTest, MalformedArgumentsCloseTheConnection) {
  std::shared_ptr<IUnknown> object;
  ASSERT_EQ(client_->CreateObject(kProbeClass, &object), S_OK);
  auto* remote = static_cast<RemoteObject*>(object.get());
  // The call is built by hand, bypassing the proxy, so the host receives arguments the marshaller
  // would never produce.
  WireWriter call = Link::CallMessage(remote->id(), IProbe::kIid, 1);
  call.U8(9);  // not a presence byte where a string starts
  std::vector<uint8_t> reply;
  size_t outs = 0;
  // The host drops the connection over the bad argument, and the client sees the disconnection.
  EXPECT_EQ(client_->Call(IProbe::kIid, call, &reply, &outs), RPC_E_DISCONNECTED);
  // Serve has already returned when it dropped the connection; after joining, a finished thread is
  // put in server_ so TearDown's join still has a joinable thread.
  server_.join();
  server_ = std::thread([] {});
}

}  // namespace
}  // namespace qelix::com
