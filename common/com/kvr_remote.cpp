/*
 * Describes the engine's six interfaces to the remoting layer. For each interface, a tuple of
 * member pointers lists its methods in slot order. A matching proxy class implements the interface
 * by passing each call to ProxyBase::Forward, together with that tuple and the member pointer of
 * the method being called. RegisterKVRRemoting first registers the standard interfaces and then
 * one description per interface, each built by marshal::Describe from its tuple and proxy type. A
 * once_flag makes repeated and concurrent calls register everything exactly once.
 */
#include "common/com/kvr_remote.h"

#include <mutex>
#include <tuple>

#include "qelix/engine/kvr.h"
#include "common/com/marshal.h"
#include "common/com/remote.h"

namespace qelix::com {

namespace {

using marshal::ProxyBase;

// Method tables in slot order (the order of kvr.h).
constexpr auto kKVRFlatMethods = std::tuple{
    &IKVRFlat::Connect,
    &IKVRFlat::Disconnect,
    &IKVRFlat::AddDataBase,
    &IKVRFlat::CreateNew,
    &IKVRFlat::GetAccessRights,
    &IKVRFlat::SetAccess,
    &IKVRFlat::NumberOfRecords,
    &IKVRFlat::CloseAll,
    &IKVRFlat::WriteRecordAsText,
    &IKVRFlat::ReadRecordAsText,
    &IKVRFlat::ChangeRecordAsText,
    &IKVRFlat::HardDeleteDataBase,
    &IKVRFlat::ReadRecord,
    &IKVRFlat::WriteRecord,
    &IKVRFlat::ChangeRecord,
    &IKVRFlat::DeleteRecord,
    &IKVRFlat::ClearDataBase,
    &IKVRFlat::OptimizeDataBase,
    &IKVRFlat::InsertRecordAsText,
    &IKVRFlat::InsertRecord,
    &IKVRFlat::GetDWValue,
    &IKVRFlat::SetValue,
    &IKVRFlat::GetValue,
    &IKVRFlat::SaveDataBase,
    &IKVRFlat::GetValueByName,
    &IKVRFlat::GetDWValueByName,
    &IKVRFlat::TerminateOperation,
    &IKVRFlat::EnumDataBases,
    &IKVRFlat::CombineDataBases,
    &IKVRFlat::AddDataRecord,
    &IKVRFlat::GetDataRecord,
    &IKVRFlat::AddDataFile,
    &IKVRFlat::GetDataFile,
    &IKVRFlat::DeleteDataFile};

// IKVRRecord has 12 slots here: GetObjectName is slot 0 and GetDocFileContents is slot 11.
// Reordering entries changes which method each slot number selects.
constexpr auto kKVRRecordMethods = std::tuple{
    &IKVRRecord::GetObjectName,
    &IKVRRecord::SetObjectName,
    &IKVRRecord::AddMember,
    &IKVRRecord::SearchMember,
    &IKVRRecord::Create,
    &IKVRRecord::Free,
    &IKVRRecord::SetMember,
    &IKVRRecord::AddContents,
    &IKVRRecord::SetContents,
    &IKVRRecord::GetContentsPage,
    &IKVRRecord::GetFoundContentsPage,
    &IKVRRecord::GetDocFileContents};

// IKVRSearch has 13 slots, from BuildSearcher at 0 to ClearResult at 12.
constexpr auto kKVRSearchMethods = std::tuple{
    &IKVRSearch::BuildSearcher,
    &IKVRSearch::Find,
    &IKVRSearch::FindByText,
    &IKVRSearch::NumberOfFound,
    &IKVRSearch::GetFoundRecordIndex,
    &IKVRSearch::ActiveSearcher,
    &IKVRSearch::GetFoundRecordPagesFound,
    &IKVRSearch::GetFoundRecordPage,
    &IKVRSearch::SaveResult,
    &IKVRSearch::RestoreResult,
    &IKVRSearch::CombineResults,
    &IKVRSearch::GetResultDWORD,
    &IKVRSearch::ClearResult};

// IKVRPage has 6 slots, from GetPageCount at 0 to GetPagesRecNos at 5.
constexpr auto kKVRPageMethods = std::tuple{
    &IKVRPage::GetPageCount,
    &IKVRPage::GetPageStatus,
    &IKVRPage::ReadPage,
    &IKVRPage::GetFoundPages,
    &IKVRPage::GetPageRecNo,
    &IKVRPage::GetPagesRecNos};

// IKVRVoc has 6 slots, from LoadVoc at 0 to GetVocInParts at 5.
constexpr auto kKVRVocMethods = std::tuple{
    &IKVRVoc::LoadVoc,
    &IKVRVoc::BuildVocabulary,
    &IKVRVoc::ActivateVocab,
    &IKVRVoc::GetParadigmaWords,
    &IKVRVoc::GetVocSize,
    &IKVRVoc::GetVocInParts};

// The event interface has a single slot, Notify at 0.
constexpr auto kKVREventsMethods = std::tuple{
    &IKVREvents::Notify};

// Covers all 34 IKVRFlat slots, from Connect at 0 to DeleteDataFile at 33. Each override passes
// its own member pointer together with kKVRFlatMethods, so a method added to the interface needs
// both a table entry and an override here. The override keyword makes the compiler reject any
// signature that drifts from the interface.
class KVRFlatProxy final : public ProxyBase<IKVRFlat> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT Connect(const BStr& Login, const BStr& Password, const BStr& DatabaseName, uint32_t Flags, uint32_t* Id) override {
    // Arguments are passed to Forward in the interface's parameter order, pointer parameters
    // included.
    return Forward(kKVRFlatMethods, &IKVRFlat::Connect, Login, Password, DatabaseName, Flags, Id);
  }
  HRESULT Disconnect(uint32_t Id) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::Disconnect, Id);
  }
  HRESULT AddDataBase(const BStr& Path, const BStr& Name, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::AddDataBase, Path, Name, Flags);
  }
  HRESULT CreateNew(const BStr& Login, const BStr& Password, const BStr& FileName, const BStr& Name, uint32_t Flags, uint32_t* Id) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::CreateNew, Login, Password, FileName, Name, Flags, Id);
  }
  HRESULT GetAccessRights(uint32_t Id, uint32_t* Acc) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::GetAccessRights, Id, Acc);
  }
  HRESULT SetAccess(uint32_t Id, uint32_t Acc, const BStr& Login, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::SetAccess, Id, Acc, Login, Flags);
  }
  HRESULT NumberOfRecords(uint32_t Id, uint32_t* Number) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::NumberOfRecords, Id, Number);
  }
  HRESULT CloseAll(uint32_t Id) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::CloseAll, Id);
  }
  HRESULT WriteRecordAsText(uint32_t Id, const BStr& Text) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::WriteRecordAsText, Id, Text);
  }
  HRESULT ReadRecordAsText(uint32_t Id, uint32_t recNo, std::string* Text) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::ReadRecordAsText, Id, recNo, Text);
  }
  // Text is passed to Forward as a BStr pointer, unlike the const BStr& text arguments of the
  // neighbouring methods.
  HRESULT ChangeRecordAsText(uint32_t Id, uint32_t recNo, BStr* Text, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::ChangeRecordAsText, Id, recNo, Text, Flags);
  }
  HRESULT HardDeleteDataBase(const BStr& Login, const BStr& Password, const BStr& Name, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::HardDeleteDataBase, Login, Password, Name, Flags);
  }
  HRESULT ReadRecord(uint32_t Id, uint32_t recNo) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::ReadRecord, Id, recNo);
  }
  HRESULT WriteRecord(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::WriteRecord, Id, Flags);
  }
  HRESULT ChangeRecord(uint32_t Id, uint32_t recNo, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::ChangeRecord, Id, recNo, Flags);
  }
  HRESULT DeleteRecord(uint32_t Id, uint32_t nRec, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::DeleteRecord, Id, nRec, Flags);
  }
  HRESULT ClearDataBase(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::ClearDataBase, Id, Flags);
  }
  HRESULT OptimizeDataBase(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::OptimizeDataBase, Id, Flags);
  }
  HRESULT InsertRecordAsText(uint32_t Id, uint32_t nRecAfter, const BStr& Text) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::InsertRecordAsText, Id, nRecAfter, Text);
  }
  HRESULT InsertRecord(uint32_t Id, uint32_t nRecAfter, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::InsertRecord, Id, nRecAfter, Flags);
  }
  HRESULT GetDWValue(uint32_t Id, uint32_t Param, uint32_t* Value) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::GetDWValue, Id, Param, Value);
  }
  // Value goes to Forward as a const Variant reference, while GetValue below passes a Variant
  // pointer.
  HRESULT SetValue(uint32_t Id, const BStr& Val, const Variant& Value) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::SetValue, Id, Val, Value);
  }
  HRESULT GetValue(uint32_t Id, const BStr& Val, Variant* Value) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::GetValue, Id, Val, Value);
  }
  HRESULT SaveDataBase(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::SaveDataBase, Id, Flags);
  }
  HRESULT GetValueByName(const BStr& Name, const BStr& Val, Variant* Value) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::GetValueByName, Name, Val, Value);
  }
  HRESULT GetDWValueByName(const BStr& Name, uint32_t Val, uint32_t* Value) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::GetDWValueByName, Name, Val, Value);
  }
  HRESULT TerminateOperation(uint32_t Id, uint32_t Op, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::TerminateOperation, Id, Op, Flags);
  }
  HRESULT EnumDataBases(uint32_t n, std::string* basename) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::EnumDataBases, n, basename);
  }
  HRESULT CombineDataBases(uint32_t ID1, uint32_t ID2, uint32_t IDnew, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::CombineDataBases, ID1, ID2, IDnew, Flags);
  }
  HRESULT AddDataRecord(uint32_t Id, const Variant& Record, uint32_t* recNo) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::AddDataRecord, Id, Record, recNo);
  }
  // The first argument is named IDA here, but it sits in the same position as Id in the other
  // methods.
  HRESULT GetDataRecord(uint32_t IDA, uint32_t recNo, Variant* vr) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::GetDataRecord, IDA, recNo, vr);
  }
  HRESULT AddDataFile(uint32_t Id, const BStr& FileName, const Variant& FileData) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::AddDataFile, Id, FileName, FileData);
  }
  HRESULT GetDataFile(uint32_t IDA, const BStr& FileName, Variant* res) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::GetDataFile, IDA, FileName, res);
  }
  HRESULT DeleteDataFile(uint32_t Id, const BStr& FileName, uint32_t Flags) override {
    return Forward(kKVRFlatMethods, &IKVRFlat::DeleteDataFile, Id, FileName, Flags);
  }
};

// Implements the 12 IKVRRecord slots against kKVRRecordMethods in the same way as the flat proxy.
class KVRRecordProxy final : public ProxyBase<IKVRRecord> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT GetObjectName(uint32_t Id, std::string* Name) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::GetObjectName, Id, Name);
  }
  HRESULT SetObjectName(uint32_t Id, const BStr& Name) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::SetObjectName, Id, Name);
  }
  // Value is a pointer to const here, and SetMember does the same, where SetValue in the flat
  // proxy takes a reference.
  HRESULT AddMember(uint32_t Id, const BStr& FieldName, const Variant* Value, uint32_t Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::AddMember, Id, FieldName, Value, Flags);
  }
  // Flags is a signed pointer in this method only; every other Flags in this file is an unsigned
  // value.
  HRESULT SearchMember(uint32_t Id, const BStr& Field, Variant* Value, int32_t* Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::SearchMember, Id, Field, Value, Flags);
  }
  HRESULT Create(uint32_t Id, const BStr& Name, uint32_t Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::Create, Id, Name, Flags);
  }
  HRESULT Free(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::Free, Id, Flags);
  }
  HRESULT SetMember(uint32_t Id, const BStr& ParamName, const Variant* Val, uint32_t Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::SetMember, Id, ParamName, Val, Flags);
  }
  HRESULT AddContents(uint32_t Id, const BStr& Contents, uint32_t Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::AddContents, Id, Contents, Flags);
  }
  HRESULT SetContents(uint32_t Id, const BStr& Contents, uint32_t Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::SetContents, Id, Contents, Flags);
  }
  HRESULT GetContentsPage(uint32_t Id, uint32_t* Page, std::string* Cnt) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::GetContentsPage, Id, Page, Cnt);
  }
  // This is the only method in the file with two pointer parameters separated by other values.
  HRESULT GetFoundContentsPage(uint32_t Id, uint32_t nPage, std::string* Cnt, uint32_t* nPages, uint32_t Flags) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::GetFoundContentsPage, Id, nPage, Cnt, nPages, Flags);
  }
  HRESULT GetDocFileContents(uint32_t Id, Variant* Cnt) override {
    return Forward(kKVRRecordMethods, &IKVRRecord::GetDocFileContents, Id, Cnt);
  }
};

// Implements the 13 IKVRSearch slots against kKVRSearchMethods.
class KVRSearchProxy final : public ProxyBase<IKVRSearch> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT BuildSearcher(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::BuildSearcher, Id, Flags);
  }
  HRESULT Find(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::Find, Id, Flags);
  }
  HRESULT FindByText(uint32_t Id, const BStr& Text, uint32_t Flags) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::FindByText, Id, Text, Flags);
  }
  HRESULT NumberOfFound(uint32_t Id, uint32_t* Number) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::NumberOfFound, Id, Number);
  }
  HRESULT GetFoundRecordIndex(uint32_t Id, uint32_t nRec, uint32_t* nBDRec) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::GetFoundRecordIndex, Id, nRec, nBDRec);
  }
  HRESULT ActiveSearcher(uint32_t Id, uint32_t Active) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::ActiveSearcher, Id, Active);
  }
  HRESULT GetFoundRecordPagesFound(uint32_t Id, uint32_t nRec, uint32_t* Pages) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::GetFoundRecordPagesFound, Id, nRec, Pages);
  }
  HRESULT GetFoundRecordPage(uint32_t Id, uint32_t nRec, uint32_t nPage, uint32_t* Page) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::GetFoundRecordPage, Id, nRec, nPage, Page);
  }
  HRESULT SaveResult(uint32_t Id, uint32_t n, uint32_t Flags) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::SaveResult, Id, n, Flags);
  }
  HRESULT RestoreResult(uint32_t Id, uint32_t mem) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::RestoreResult, Id, mem);
  }
  // The three numbers before Flags are passed in declaration order, so swapping them here would
  // not be caught by the compiler.
  HRESULT CombineResults(uint32_t Id, uint32_t m1, uint32_t m2, uint32_t mr, uint32_t Flags) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::CombineResults, Id, m1, m2, mr, Flags);
  }
  HRESULT GetResultDWORD(uint32_t Id, uint32_t mem, uint32_t Flags, uint32_t* ret) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::GetResultDWORD, Id, mem, Flags, ret);
  }
  HRESULT ClearResult(uint32_t Id, uint32_t mem) override {
    return Forward(kKVRSearchMethods, &IKVRSearch::ClearResult, Id, mem);
  }
};

// Implements the 6 IKVRPage slots against kKVRPageMethods.
class KVRPageProxy final : public ProxyBase<IKVRPage> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT GetPageCount(uint32_t Id, uint32_t* Count) override {
    return Forward(kKVRPageMethods, &IKVRPage::GetPageCount, Id, Count);
  }
  HRESULT GetPageStatus(uint32_t Id, uint32_t* Status) override {
    return Forward(kKVRPageMethods, &IKVRPage::GetPageStatus, Id, Status);
  }
  HRESULT ReadPage(uint32_t Id, uint32_t nPage, std::string* Page) override {
    return Forward(kKVRPageMethods, &IKVRPage::ReadPage, Id, nPage, Page);
  }
  HRESULT GetFoundPages(uint32_t Id, Variant* vt) override {
    return Forward(kKVRPageMethods, &IKVRPage::GetFoundPages, Id, vt);
  }
  HRESULT GetPageRecNo(uint32_t Id, uint32_t nPage, uint32_t* recNo) override {
    return Forward(kKVRPageMethods, &IKVRPage::GetPageRecNo, Id, nPage, recNo);
  }
  HRESULT GetPagesRecNos(uint32_t Id, Variant* vt) override {
    return Forward(kKVRPageMethods, &IKVRPage::GetPagesRecNos, Id, vt);
  }
};

// Implements the 6 IKVRVoc slots against kKVRVocMethods.
class KVRVocProxy final : public ProxyBase<IKVRVoc> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT LoadVoc(uint32_t Id, Variant* voc) override {
    return Forward(kKVRVocMethods, &IKVRVoc::LoadVoc, Id, voc);
  }
  HRESULT BuildVocabulary(uint32_t Id, uint32_t Flags) override {
    return Forward(kKVRVocMethods, &IKVRVoc::BuildVocabulary, Id, Flags);
  }
  HRESULT ActivateVocab(uint32_t Id, uint32_t Active) override {
    return Forward(kKVRVocMethods, &IKVRVoc::ActivateVocab, Id, Active);
  }
  HRESULT GetParadigmaWords(uint32_t Id, const BStr& Word, std::string* Paradigma, uint32_t Flags) override {
    return Forward(kKVRVocMethods, &IKVRVoc::GetParadigmaWords, Id, Word, Paradigma, Flags);
  }
  // This method takes two pointer parameters, Number and RecSize, in that order.
  HRESULT GetVocSize(uint32_t Id, uint32_t* Number, uint32_t* RecSize) override {
    return Forward(kKVRVocMethods, &IKVRVoc::GetVocSize, Id, Number, RecSize);
  }
  HRESULT GetVocInParts(uint32_t Id, uint32_t Start, uint32_t Number, Variant* lpVoc) override {
    return Forward(kKVRVocMethods, &IKVRVoc::GetVocInParts, Id, Start, Number, lpVoc);
  }
};

// Implements the single event slot. Its description is the only one registered with the extra true
// argument.
class KVREventsProxy final : public ProxyBase<IKVREvents> {
 public:
  using ProxyBase::ProxyBase;
  HRESULT Notify(uint32_t Event, uint32_t Param, uint32_t Param2) override {
    return Forward(kKVREventsMethods, &IKVREvents::Notify, Event, Param, Param2);
  }
};
}  // namespace

void RegisterKVRRemoting() {
  static std::once_flag once;
  // call_once also blocks a second caller until the first registration has finished, so no thread
  // sees a partly registered set.
  std::call_once(once, [] {
    using marshal::Describe;
    // The standard interfaces are registered first, inside the same once-call, so they are in
    // place before any engine description.
    RegisterStandardRemoting();
    RegisterRemoteInterface(Describe<IKVRFlat, KVRFlatProxy>(kKVRFlatMethods));
    RegisterRemoteInterface(Describe<IKVRRecord, KVRRecordProxy>(kKVRRecordMethods));
    RegisterRemoteInterface(Describe<IKVRSearch, KVRSearchProxy>(kKVRSearchMethods));
    RegisterRemoteInterface(Describe<IKVRPage, KVRPageProxy>(kKVRPageMethods));
    RegisterRemoteInterface(Describe<IKVRVoc, KVRVocProxy>(kKVRVocMethods));
    // Only this registration passes true; the header calls IKVREvents the one-way event interface.
    RegisterRemoteInterface(Describe<IKVREvents, KVREventsProxy>(kKVREventsMethods, true));
  });
}

}  // namespace qelix::com
