// engine_demo: a short tour of the engine for the main job. Creates the
// database "demo" under QELIX_HOME, writes a record, reads it back and lists
// the catalogue. Exit status 0 on success.
#include <cstdio>
#include <string>

#include "common/registry/registry.h"
#include "qelix/engine/codes.h"
#include "qelix/engine/handshake.h"
#include "qelix/engine/kvr.h"
#include "engine/service/engine.h"

namespace {

using qelix::HRESULT;

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "engine_demo: %s failed: 0x%08x\n", what, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main() {
  using namespace qelix;
  if (com::Failed(service::EngineStartup())) return Fail("engine start-up", -1);
  int status = 0;
  {
    std::shared_ptr<IKVRFlat> flat;
    if (HRESULT hr = com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &flat); hr != 0)
      return Fail("creating KVRFlat", hr);

    const std::string path = registry::QelixHome() + "/databases/demo/demo.kvr";
    base::Credentials credentials = base::MakeCredentials();
    uint32_t id = 0;
    if (HRESULT hr = flat->CreateNew(credentials.login, credentials.password, path, "demo", 0, &id))
      return Fail("CreateNew", hr);
    std::printf("database \"demo\" at %s, connection %08x\n", path.c_str(), id);

    const std::string record =
        "<o:Doc><o:FileName>demo.txt</o:FileName><o:Name>Demo record</o:Name></o:Doc>";
    // Every step must work: a method that is not built (E_NOTIMPL) fails
    // the tour like any other failure.
    uint32_t count = 0;
    if (HRESULT hr = flat->WriteRecordAsText(id, record); hr != 0) {
      status = Fail("WriteRecordAsText", hr);
    } else if (HRESULT n = flat->NumberOfRecords(id, &count); n != 0 || count == 0) {
      status = Fail("NumberOfRecords", n != 0 ? n : -1);
    } else {
      std::string back;
      if (HRESULT r = flat->ReadRecordAsText(id, count - 1, &back); r != 0) {
        status = Fail("ReadRecordAsText", r);
      } else {
        std::printf("wrote and read back record %u of %u: %s\n", count - 1, count, back.c_str());
        if (back.rfind(record, 0) != 0) status = Fail("comparing the record read back", -1);
      }
    }

    uint32_t size = 0;
    flat->GetDWValue(id, engine::value::kMainFileSizeLow, &size);
    std::printf("main data file: %u bytes\n", size);
    std::printf("catalogue:\n");
    std::string name;
    for (uint32_t n = 0; flat->EnumDataBases(n, &name) == 0; ++n) {
      Variant base_path;
      flat->GetValueByName(name, "BasePath", &base_path);
      std::printf("  %u  %s  %s\n", n, name.c_str(), base_path.str().c_str());
    }
    if (HRESULT d = flat->Disconnect(id); d != 0) status = Fail("Disconnect", d);
  }
  service::EngineShutdown();
  return status;
}
