// A second client process for the host tests.
//   host_test_client listen NAME [COUNT [OTHER]]
//                                  connects to database NAME (COUNT
//                                  times, default once, then once to
//                                  OTHER), prints "id N" of the first
//                                  connection, then every event as
//                                  "event E P P2"; exits at end of input
//   host_test_client spin          prints "ready", then calls the host
//                                  without end (to be killed mid-call)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/com/activation.h"
#include "qelix/engine/kvr.h"
#include "common/com/kvr_remote.h"
#include "qelix/engine/handshake.h"

namespace {

using namespace qelix;

class PrintingSink final : public IKVREvents {
 public:
  void* QueryInterface(const com::Guid& iid) override {
    return iid == IKVREvents::kIid || iid == com::IUnknown::kIid ? this : nullptr;
  }
  HRESULT Notify(uint32_t event, uint32_t param, uint32_t param2) override {
    std::printf("event %u %u %u\n", event, param, param2);
    std::fflush(stdout);
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  com::RegisterKVRRemoting();
  com::UseLocalServer(CLSID_KVRFlat);
  std::shared_ptr<IKVRFlat> flat;
  if (com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_LOCAL_SERVER, &flat) != 0) return 1;
  if (mode == "spin") {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) flat->Disconnect(1);  // each unknown number costs the host a pause
  }
  if (mode != "listen" || argc < 3) return 2;
  auto sink = std::make_shared<PrintingSink>();
  uint32_t cookie = 0;
  if (com::QueryInterface<com::IConnectionPoint>(flat)->Advise(sink, &cookie) != 0) return 1;
  const int count = argc > 3 ? std::atoi(argv[3]) : 1;
  uint32_t first = 0;
  for (int i = 0; i < count + (argc > 4 ? 1 : 0); ++i) {
    const base::Credentials c = base::MakeCredentials();
    uint32_t id = 0;
    if (flat->Connect(c.login, c.password, std::string(argv[i < count ? 2 : 4]), 0, &id) != 0)
      return 1;
    if (i == 0) first = id;
  }
  std::printf("id %u\n", first);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
