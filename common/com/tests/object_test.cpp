/*
 * Tests the in-process side of the component layer: braced GUID parsing and printing, creating
 * objects from a registered class factory, and the call context an object sees. Sample reads the
 * caller's account from its ComponentContext and moves the shared `alive` counter in its
 * constructor and destructor, so the test can see when the last shared_ptr lets go. A
 * CallContextScope stands in for a host call and changes what CurrentCall returns until the scope
 * ends.
 */
#include <gtest/gtest.h>

#include "qelix/engine/kvr.h"
#include "common/com/object.h"

#include <unistd.h>

namespace qelix::com {
namespace {

constexpr Guid kTestClass = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

class ISample : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{11111111-2222-3333-4444-555555555555}");
  virtual std::string Caller() = 0;
};

class Sample : public ISample {
 public:
  explicit Sample(std::shared_ptr<ComponentContext> ctx, int* alive)
      : ctx_(std::move(ctx)), alive_(alive) {
    ++*alive_;
  }
  ~Sample() override { --*alive_; }
  void* QueryInterface(const Guid& iid) override {
    // Answers only for ISample and IUnknown, so a query for IKVRFlat gets null.
    if (iid == ISample::kIid || iid == IUnknown::kIid) return static_cast<ISample*>(this);
    return nullptr;
  }
  std::string Caller() override {
    auto call = ctx_->CurrentCall();
    return call && call->accountName ? *call->accountName : "<none>";
  }

 private:
  std::shared_ptr<ComponentContext> ctx_;
  int* alive_;
};

TEST(GuidTest, ParsesAndPrintsTheBracedForm) {
  auto g = Guid::Parse("{d978c654-1ea4-4c20-a1dc-aaa8c06df6ea}");
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, CLSID_KVRFlat);
  EXPECT_EQ(g->ToString(), "{D978C654-1EA4-4C20-A1DC-AAA8C06DF6EA}");
  // Rejected in turn: one hex digit short, a wrong separator, a non-hex digit.
  EXPECT_FALSE(Guid::Parse("{D978C654-1EA4-4C20-A1DC-AAA8C06DF6E}"));
  EXPECT_FALSE(Guid::Parse("{D978C654+1EA4-4C20-A1DC-AAA8C06DF6EA}"));
  EXPECT_FALSE(Guid::Parse("{G978C654-1EA4-4C20-A1DC-AAA8C06DF6EA}"));
}

TEST(ObjectTest, CreatesByClassIdAndSharesOwnershipThroughInterfaces) {
  int alive = 0;
  RegisterClassFactory(kTestClass, CLSCTX_INPROC_SERVER,
                       [&](std::shared_ptr<ComponentContext> ctx, std::shared_ptr<IUnknown>* out) {
                         *out = std::shared_ptr<IUnknown>(new Sample(std::move(ctx), &alive));
                         return S_OK;
                       });
  std::shared_ptr<ISample> sample;
  ASSERT_EQ(CreateInstance(kTestClass, CLSCTX_ALL, &sample), S_OK);
  EXPECT_EQ(alive, 1);
  std::shared_ptr<IKVRFlat> missing;
  // The factory still runs and makes an object, but its QueryInterface answers null for this
  // interface.
  EXPECT_EQ(CreateInstance(kTestClass, CLSCTX_ALL, &missing), E_NOINTERFACE);
  EXPECT_EQ(alive, 1);  // the object made for the failed query is gone again

  // In-process: the caller is this process's account unless a host says otherwise.
  EXPECT_EQ(sample->Caller(), AccountNameOf(geteuid()));
  EXPECT_NE(sample->Caller().find('\\'), std::string::npos);
  {
    CallContext remote;
    remote.accountName = "box\\alice";
    CallContextScope scope(remote);
    EXPECT_EQ(sample->Caller(), "box\\alice");
  }
  sample.reset();
  EXPECT_EQ(alive, 0);

  // The class is registered only as in-process, so a local-server request finds no class.
  EXPECT_EQ(CreateInstance(kTestClass, CLSCTX_LOCAL_SERVER, &sample), REGDB_E_CLASSNOTREG);
  RevokeClassFactory(kTestClass, CLSCTX_INPROC_SERVER);
  EXPECT_EQ(CreateInstance(kTestClass, CLSCTX_ALL, &sample), REGDB_E_CLASSNOTREG);
}

TEST(CallContextTest, HostedObjectsSeeOnlyTheCallsContext) {
  auto hosted = HostedContext();
  // No CallContextScope is active yet, so a hosted context has no current call.
  EXPECT_FALSE(hosted->CurrentCall());
  CallContext c;
  c.accountName = "h\\u";
  CallContextScope scope(c);
  ASSERT_TRUE(hosted->CurrentCall());
  EXPECT_EQ(*hosted->CurrentCall()->accountName, "h\\u");
}

}  // namespace
}  // namespace qelix::com
