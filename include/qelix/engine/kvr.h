// The engine's automation interfaces (class KVRFlat) and its event interface.
//
// Methods are listed in slot order. Strings are UTF-8 (`BStr` may be
// absent); an out parameter given as nullptr is absent and is left alone.
// Every method returns a 32-bit status: 0 on success, the small negative
// numbers and codes documented with each engine method otherwise. Clients
// reach the object only through these classes, so an in-process object and
// a proxy of the engine host are interchangeable.
#pragma once

#include <cstdint>

#include "common/com/bstr.h"
#include "common/com/object.h"
#include "common/com/result.h"
#include "common/com/variant.h"

namespace qelix {

using com::BStr;
using com::HRESULT;
using com::Variant;

inline constexpr com::Guid CLSID_KVRFlat = com::MakeGuid("{D978C654-1EA4-4C20-A1DC-AAA8C06DF6EA}");
inline constexpr com::Guid LIBID_KVRFlat = com::MakeGuid("{29987DD4-4464-4466-966A-33B6B9B56B8D}");
inline constexpr const char* kKVRFlatProgId = "torvane.KVRFlat.1";
inline constexpr const char* kKVRFlatVersionIndependentProgId = "torvane.KVRFlat";

// Access-right bits of a connection.
inline constexpr uint32_t KVR_ACCESS_READ = 0x1;
inline constexpr uint32_t KVR_ACCESS_WRITE = 0x2;
inline constexpr uint32_t KVR_ACCESS_ADMIN = 0x4;

// Database status bits.
inline constexpr uint32_t KVR_FLAG_NOREAD = 0x02;
inline constexpr uint32_t KVR_FLAG_NOWRITE = 0x04;
inline constexpr uint32_t KVR_FLAG_RUNNING = 0x08;
inline constexpr uint32_t KVR_FLAG_BUSY = 0x10;

// Events sent through IKVREvents::Notify.
inline constexpr uint32_t KVR_EVENT_DISCONNECTED = 1;
inline constexpr uint32_t KVR_EVENT_DATABASE_DELETED = 3;

class IKVRFlat : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{ADB31E9A-AF59-43E2-BF7B-92EA90063481}");

  virtual HRESULT Connect(const BStr& Login, const BStr& Password, const BStr& DatabaseName,
                          uint32_t Flags, uint32_t* Id) = 0;
  virtual HRESULT Disconnect(uint32_t Id) = 0;
  virtual HRESULT AddDataBase(const BStr& Path, const BStr& Name, uint32_t Flags) = 0;
  virtual HRESULT CreateNew(const BStr& Login, const BStr& Password, const BStr& FileName,
                            const BStr& Name, uint32_t Flags, uint32_t* Id) = 0;
  virtual HRESULT GetAccessRights(uint32_t Id, uint32_t* Acc) = 0;
  virtual HRESULT SetAccess(uint32_t Id, uint32_t Acc, const BStr& Login, uint32_t Flags) = 0;
  virtual HRESULT NumberOfRecords(uint32_t Id, uint32_t* Number) = 0;
  virtual HRESULT CloseAll(uint32_t Id) = 0;
  virtual HRESULT WriteRecordAsText(uint32_t Id, const BStr& Text) = 0;
  virtual HRESULT ReadRecordAsText(uint32_t Id, uint32_t recNo, std::string* Text) = 0;
  virtual HRESULT ChangeRecordAsText(uint32_t Id, uint32_t recNo, BStr* Text, uint32_t Flags) = 0;
  virtual HRESULT HardDeleteDataBase(const BStr& Login, const BStr& Password, const BStr& Name,
                                     uint32_t Flags) = 0;
  virtual HRESULT ReadRecord(uint32_t Id, uint32_t recNo) = 0;
  virtual HRESULT WriteRecord(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT ChangeRecord(uint32_t Id, uint32_t recNo, uint32_t Flags) = 0;
  virtual HRESULT DeleteRecord(uint32_t Id, uint32_t nRec, uint32_t Flags) = 0;
  virtual HRESULT ClearDataBase(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT OptimizeDataBase(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT InsertRecordAsText(uint32_t Id, uint32_t nRecAfter, const BStr& Text) = 0;
  virtual HRESULT InsertRecord(uint32_t Id, uint32_t nRecAfter, uint32_t Flags) = 0;
  virtual HRESULT GetDWValue(uint32_t Id, uint32_t Param, uint32_t* Value) = 0;
  virtual HRESULT SetValue(uint32_t Id, const BStr& Val, const Variant& Value) = 0;
  virtual HRESULT GetValue(uint32_t Id, const BStr& Val, Variant* Value) = 0;
  virtual HRESULT SaveDataBase(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT GetValueByName(const BStr& Name, const BStr& Val, Variant* Value) = 0;
  virtual HRESULT GetDWValueByName(const BStr& Name, uint32_t Val, uint32_t* Value) = 0;
  virtual HRESULT TerminateOperation(uint32_t Id, uint32_t Op, uint32_t Flags) = 0;
  virtual HRESULT EnumDataBases(uint32_t n, std::string* basename) = 0;
  virtual HRESULT CombineDataBases(uint32_t ID1, uint32_t ID2, uint32_t IDnew, uint32_t Flags) = 0;
  virtual HRESULT AddDataRecord(uint32_t Id, const Variant& Record, uint32_t* recNo) = 0;
  virtual HRESULT GetDataRecord(uint32_t IDA, uint32_t recNo, Variant* vr) = 0;
  virtual HRESULT AddDataFile(uint32_t Id, const BStr& FileName, const Variant& FileData) = 0;
  virtual HRESULT GetDataFile(uint32_t IDA, const BStr& FileName, Variant* res) = 0;
  virtual HRESULT DeleteDataFile(uint32_t Id, const BStr& FileName, uint32_t Flags) = 0;
};

class IKVRRecord : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{2EF58769-0D70-49AA-9BC7-DC9BCC53AD78}");

  virtual HRESULT GetObjectName(uint32_t Id, std::string* Name) = 0;
  virtual HRESULT SetObjectName(uint32_t Id, const BStr& Name) = 0;
  virtual HRESULT AddMember(uint32_t Id, const BStr& FieldName, const Variant* Value,
                            uint32_t Flags) = 0;
  virtual HRESULT SearchMember(uint32_t Id, const BStr& Field, Variant* Value, int32_t* Flags) = 0;
  virtual HRESULT Create(uint32_t Id, const BStr& Name, uint32_t Flags) = 0;
  virtual HRESULT Free(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT SetMember(uint32_t Id, const BStr& ParamName, const Variant* Val,
                            uint32_t Flags) = 0;
  virtual HRESULT AddContents(uint32_t Id, const BStr& Contents, uint32_t Flags) = 0;
  virtual HRESULT SetContents(uint32_t Id, const BStr& Contents, uint32_t Flags) = 0;
  virtual HRESULT GetContentsPage(uint32_t Id, uint32_t* Page, std::string* Cnt) = 0;
  virtual HRESULT GetFoundContentsPage(uint32_t Id, uint32_t nPage, std::string* Cnt,
                                       uint32_t* nPages, uint32_t Flags) = 0;
  virtual HRESULT GetDocFileContents(uint32_t Id, Variant* Cnt) = 0;
};

class IKVRSearch : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA20}");

  virtual HRESULT BuildSearcher(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT Find(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT FindByText(uint32_t Id, const BStr& Text, uint32_t Flags) = 0;
  virtual HRESULT NumberOfFound(uint32_t Id, uint32_t* Number) = 0;
  virtual HRESULT GetFoundRecordIndex(uint32_t Id, uint32_t nRec, uint32_t* nBDRec) = 0;
  virtual HRESULT ActiveSearcher(uint32_t Id, uint32_t Active) = 0;
  virtual HRESULT GetFoundRecordPagesFound(uint32_t Id, uint32_t nRec, uint32_t* Pages) = 0;
  virtual HRESULT GetFoundRecordPage(uint32_t Id, uint32_t nRec, uint32_t nPage,
                                     uint32_t* Page) = 0;
  virtual HRESULT SaveResult(uint32_t Id, uint32_t n, uint32_t Flags) = 0;
  virtual HRESULT RestoreResult(uint32_t Id, uint32_t mem) = 0;
  virtual HRESULT CombineResults(uint32_t Id, uint32_t m1, uint32_t m2, uint32_t mr,
                                 uint32_t Flags) = 0;
  virtual HRESULT GetResultDWORD(uint32_t Id, uint32_t mem, uint32_t Flags, uint32_t* ret) = 0;
  virtual HRESULT ClearResult(uint32_t Id, uint32_t mem) = 0;
};

class IKVRPage : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA21}");

  virtual HRESULT GetPageCount(uint32_t Id, uint32_t* Count) = 0;
  virtual HRESULT GetPageStatus(uint32_t Id, uint32_t* Status) = 0;
  virtual HRESULT ReadPage(uint32_t Id, uint32_t nPage, std::string* Page) = 0;
  virtual HRESULT GetFoundPages(uint32_t Id, Variant* vt) = 0;
  virtual HRESULT GetPageRecNo(uint32_t Id, uint32_t nPage, uint32_t* recNo) = 0;
  virtual HRESULT GetPagesRecNos(uint32_t Id, Variant* vt) = 0;
};

class IKVRVoc : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA22}");

  virtual HRESULT LoadVoc(uint32_t Id, Variant* voc) = 0;
  virtual HRESULT BuildVocabulary(uint32_t Id, uint32_t Flags) = 0;
  virtual HRESULT ActivateVocab(uint32_t Id, uint32_t Active) = 0;
  virtual HRESULT GetParadigmaWords(uint32_t Id, const BStr& Word, std::string* Paradigma,
                                    uint32_t Flags) = 0;
  virtual HRESULT GetVocSize(uint32_t Id, uint32_t* Number, uint32_t* RecSize) = 0;
  virtual HRESULT GetVocInParts(uint32_t Id, uint32_t Start, uint32_t Number,
                                Variant* lpVoc) = 0;
};

// Outgoing interface: clients implement it and advise it on the object's
// IConnectionPoint. Automation dispatch id of Notify: 1.
class IKVREvents : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA23}");
  static constexpr int32_t kNotifyDispId = 1;

  virtual HRESULT Notify(uint32_t Event, uint32_t Param, uint32_t Param2) = 0;
};

}  // namespace qelix
