// An engine stand-in for the retrieval library's tests: named files held
// as item blocks, data records appended to a list. Every other method
// answers E_NOTIMPL.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qelix/engine/kvr.h"

namespace qelix::draxil::testing {

// Implements IKVRFlat for the tests with only two working methods. GetDataFile serves item blocks
// from the files map, and AddDataRecord appends to dataRecords. Both accept only connection id
// kConnection, and every other method answers E_NOTIMPL.
class FakeEngine : public IKVRFlat {
 public:
  // The only connection id accepted; RequestFor in the picture tests sets connectionId to it.
  static constexpr uint32_t kConnection = 7;

  // Looked up by exact name, so a name differing in case or encoding is not found.
  std::map<std::string, std::vector<uint8_t>> files;  // UTF-8 name -> item block
  // One entry per stored record, in arrival order; an entry's index is the recNo handed back for
  // it.
  std::vector<std::vector<uint8_t>> dataRecords;
  // Every name asked for, in order, including names that were not found and requests on a wrong
  // connection, since the name is recorded before any check.
  std::vector<std::string> requestedNames;

  // Offers no further interfaces.
  void* QueryInterface(const com::Guid&) override { return nullptr; }

  HRESULT GetDataFile(uint32_t IDA, const BStr& FileName, Variant* res) override {
    requestedNames.push_back(com::OrEmpty(FileName));
    auto it = files.find(com::OrEmpty(FileName));
    // Answers -1 for both a wrong connection and an unknown name, so callers cannot tell the two
    // apart.
    if (IDA != kConnection || it == files.end()) return -1;
    *res = Variant::UI1Array(it->second);
    return 0;
  }

  HRESULT AddDataRecord(uint32_t Id, const Variant& Record, uint32_t* recNo) override {
    if (Id != kConnection) return -1;
    // A record that is not an array is accepted with 0 but not stored, and recNo is left
    // untouched.
    if (!Record.IsArray()) return 0;
    dataRecords.emplace_back(Record.bytes(), Record.bytes() + Record.byte_count());
    *recNo = static_cast<uint32_t>(dataRecords.size() - 1);
    return 0;
  }

  // The remaining methods all answer E_NOTIMPL, so code reaching any of them sees a failure
  // result.
  HRESULT Connect(const BStr&, const BStr&, const BStr&, uint32_t, uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return com::E_NOTIMPL; }
  HRESULT AddDataBase(const BStr&, const BStr&, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT CreateNew(const BStr&, const BStr&, const BStr&, const BStr&, uint32_t, uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT GetAccessRights(uint32_t, uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT SetAccess(uint32_t, uint32_t, const BStr&, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT NumberOfRecords(uint32_t, uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT CloseAll(uint32_t) override { return com::E_NOTIMPL; }
  HRESULT WriteRecordAsText(uint32_t, const BStr&) override { return com::E_NOTIMPL; }
  HRESULT ReadRecordAsText(uint32_t, uint32_t, std::string*) override { return com::E_NOTIMPL; }
  HRESULT ChangeRecordAsText(uint32_t, uint32_t, BStr*, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT HardDeleteDataBase(const BStr&, const BStr&, const BStr&, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT ReadRecord(uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT WriteRecord(uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT ChangeRecord(uint32_t, uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT DeleteRecord(uint32_t, uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT ClearDataBase(uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT OptimizeDataBase(uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT InsertRecordAsText(uint32_t, uint32_t, const BStr&) override { return com::E_NOTIMPL; }
  HRESULT InsertRecord(uint32_t, uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT GetDWValue(uint32_t, uint32_t, uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT SetValue(uint32_t, const BStr&, const Variant&) override { return com::E_NOTIMPL; }
  HRESULT GetValue(uint32_t, const BStr&, Variant*) override { return com::E_NOTIMPL; }
  HRESULT SaveDataBase(uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT GetValueByName(const BStr&, const BStr&, Variant*) override { return com::E_NOTIMPL; }
  HRESULT GetDWValueByName(const BStr&, uint32_t, uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT TerminateOperation(uint32_t, uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT EnumDataBases(uint32_t, std::string*) override { return com::E_NOTIMPL; }
  HRESULT CombineDataBases(uint32_t, uint32_t, uint32_t, uint32_t) override { return com::E_NOTIMPL; }
  HRESULT GetDataRecord(uint32_t, uint32_t, Variant*) override { return com::E_NOTIMPL; }
  HRESULT AddDataFile(uint32_t, const BStr&, const Variant&) override { return com::E_NOTIMPL; }
  HRESULT DeleteDataFile(uint32_t, const BStr&, uint32_t) override { return com::E_NOTIMPL; }
};

}  // namespace qelix::draxil::testing
