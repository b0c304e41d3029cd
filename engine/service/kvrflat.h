// KVRFlat: the engine's one creatable class. It answers all five engine
// interfaces and is the source of IKVREvents (through IConnectionPoint).
//
// An instance holds only its event sinks and its component context; all
// databases and connections live in the process-wide EngineState, so a
// connection made through one instance can be used through any other.
// Method bodies are grouped by subject: kvrflat.cpp (connections, rights,
// events), methods_catalogue.cpp, methods_values.cpp and one
// methods_<module>.cpp file per engine module.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/com/call_context.h"
#include "qelix/engine/kvr.h"

namespace qelix::service {

// Declared final with a private constructor, so instances come only from CreateObject. The
// catalogue, combine and data methods take the engine lock and resolve their Id through
// LookupConnection, so they never touch this instance's fields.
class KVRFlat final : public IKVRFlat,
                      public IKVRRecord,
                      public IKVRSearch,
                      public IKVRPage,
                      public IKVRVoc,
                      public com::IConnectionPoint {
 public:
  // CONTEXT_E_NOCONTEXT when `context` is null: the object only runs under
  // a host that can tell who calls.
  static HRESULT CreateObject(std::shared_ptr<com::ComponentContext> context,
                              std::shared_ptr<com::IUnknown>* object);
  ~KVRFlat() override;

  // Returns an untyped pointer to the base that matches iid, so the caller must cast it back to
  // that interface's own type before use.
  void* QueryInterface(const com::Guid& iid) override;

  // Current sinks (copied, so events go out after the engine lock is
  // released).
  std::vector<std::shared_ptr<IKVREvents>> Sinks() const;

  // IConnectionPoint
  HRESULT Advise(std::shared_ptr<com::IUnknown> sink, uint32_t* cookie) override;
  // cookie is the value Advise wrote out; sinks_ pairs each cookie with its sink so the matching
  // one can be found and dropped.
  HRESULT Unadvise(uint32_t cookie) override;

  // IKVRFlat
  HRESULT Connect(const BStr& Login, const BStr& Password, const BStr& DatabaseName,
                  uint32_t Flags, uint32_t* Id) override;
  HRESULT Disconnect(uint32_t Id) override;
  // Needs the full rights value 7 from the credential-less handshake, and rejects an empty,
  // over-long or already listed path and name pair. Flags is ignored.
  HRESULT AddDataBase(const BStr& Path, const BStr& Name, uint32_t Flags) override;
  HRESULT CreateNew(const BStr& Login, const BStr& Password, const BStr& FileName,
                    const BStr& Name, uint32_t Flags, uint32_t* Id) override;
  HRESULT GetAccessRights(uint32_t Id, uint32_t* Acc) override;
  HRESULT SetAccess(uint32_t Id, uint32_t Acc, const BStr& Login, uint32_t Flags) override;
  HRESULT NumberOfRecords(uint32_t Id, uint32_t* Number) override;
  // With Id 0 it closes every open database that is not busy. With a connection Id it closes only
  // that connection's first database and then disconnects every user of it.
  HRESULT CloseAll(uint32_t Id) override;
  HRESULT WriteRecordAsText(uint32_t Id, const BStr& Text) override;
  HRESULT ReadRecordAsText(uint32_t Id, uint32_t recNo, std::string* Text) override;
  HRESULT ChangeRecordAsText(uint32_t Id, uint32_t recNo, BStr* Text, uint32_t Flags) override;
  // Login, Password and Flags are ignored. The database is found by name alone, and every
  // connection using it is dropped before its files are deleted.
  HRESULT HardDeleteDataBase(const BStr& Login, const BStr& Password, const BStr& Name,
                             uint32_t Flags) override;
  HRESULT ReadRecord(uint32_t Id, uint32_t recNo) override;
  HRESULT WriteRecord(uint32_t Id, uint32_t Flags) override;
  HRESULT ChangeRecord(uint32_t Id, uint32_t recNo, uint32_t Flags) override;
  HRESULT DeleteRecord(uint32_t Id, uint32_t nRec, uint32_t Flags) override;
  HRESULT ClearDataBase(uint32_t Id, uint32_t Flags) override;
  HRESULT OptimizeDataBase(uint32_t Id, uint32_t Flags) override;
  HRESULT InsertRecordAsText(uint32_t Id, uint32_t nRecAfter, const BStr& Text) override;
  HRESULT InsertRecord(uint32_t Id, uint32_t nRecAfter, uint32_t Flags) override;
  HRESULT GetDWValue(uint32_t Id, uint32_t Param, uint32_t* Value) override;
  HRESULT SetValue(uint32_t Id, const BStr& Val, const Variant& Value) override;
  HRESULT GetValue(uint32_t Id, const BStr& Val, Variant* Value) override;
  HRESULT SaveDataBase(uint32_t Id, uint32_t Flags) override;
  HRESULT GetValueByName(const BStr& Name, const BStr& Val, Variant* Value) override;
  HRESULT GetDWValueByName(const BStr& Name, uint32_t Val, uint32_t* Value) override;
  HRESULT TerminateOperation(uint32_t Id, uint32_t Op, uint32_t Flags) override;
  // Gives the name at catalogue position n, or -1 past the end, so callers count n up from 0 until
  // -1 to list every database.
  HRESULT EnumDataBases(uint32_t n, std::string* basename) override;
  // Returns 0 whether or not the three connections exist, so the result never reports failure.
  HRESULT CombineDataBases(uint32_t ID1, uint32_t ID2, uint32_t IDnew, uint32_t Flags) override;
  HRESULT AddDataRecord(uint32_t Id, const Variant& Record, uint32_t* recNo) override;
  // recNo counts on across all the connection's databases rather than within one of them.
  HRESULT GetDataRecord(uint32_t IDA, uint32_t recNo, Variant* vr) override;
  // A byte-array FileData is stored as a file, and any other variant type creates a folder named
  // FileName.
  HRESULT AddDataFile(uint32_t Id, const BStr& FileName, const Variant& FileData) override;
  // If res holds a value on entry, only the item's byte count comes back, not its contents.
  HRESULT GetDataFile(uint32_t IDA, const BStr& FileName, Variant* res) override;
  HRESULT DeleteDataFile(uint32_t Id, const BStr& FileName, uint32_t Flags) override;

  // IKVRRecord
  HRESULT GetObjectName(uint32_t Id, std::string* Name) override;
  HRESULT SetObjectName(uint32_t Id, const BStr& Name) override;
  HRESULT AddMember(uint32_t Id, const BStr& FieldName, const Variant* Value,
                    uint32_t Flags) override;
  HRESULT SearchMember(uint32_t Id, const BStr& Field, Variant* Value, int32_t* Flags) override;
  HRESULT Create(uint32_t Id, const BStr& Name, uint32_t Flags) override;
  HRESULT Free(uint32_t Id, uint32_t Flags) override;
  HRESULT SetMember(uint32_t Id, const BStr& ParamName, const Variant* Val,
                    uint32_t Flags) override;
  HRESULT AddContents(uint32_t Id, const BStr& Contents, uint32_t Flags) override;
  HRESULT SetContents(uint32_t Id, const BStr& Contents, uint32_t Flags) override;
  HRESULT GetContentsPage(uint32_t Id, uint32_t* Page, std::string* Cnt) override;
  HRESULT GetFoundContentsPage(uint32_t Id, uint32_t nPage, std::string* Cnt, uint32_t* nPages,
                               uint32_t Flags) override;
  HRESULT GetDocFileContents(uint32_t Id, Variant* Cnt) override;

  // IKVRSearch
  HRESULT BuildSearcher(uint32_t Id, uint32_t Flags) override;
  HRESULT Find(uint32_t Id, uint32_t Flags) override;
  HRESULT FindByText(uint32_t Id, const BStr& Text, uint32_t Flags) override;
  HRESULT NumberOfFound(uint32_t Id, uint32_t* Number) override;
  HRESULT GetFoundRecordIndex(uint32_t Id, uint32_t nRec, uint32_t* nBDRec) override;
  HRESULT ActiveSearcher(uint32_t Id, uint32_t Active) override;
  HRESULT GetFoundRecordPagesFound(uint32_t Id, uint32_t nRec, uint32_t* Pages) override;
  HRESULT GetFoundRecordPage(uint32_t Id, uint32_t nRec, uint32_t nPage, uint32_t* Page) override;
  HRESULT SaveResult(uint32_t Id, uint32_t n, uint32_t Flags) override;
  HRESULT RestoreResult(uint32_t Id, uint32_t mem) override;
  HRESULT CombineResults(uint32_t Id, uint32_t m1, uint32_t m2, uint32_t mr,
                         uint32_t Flags) override;
  HRESULT GetResultDWORD(uint32_t Id, uint32_t mem, uint32_t Flags, uint32_t* ret) override;
  HRESULT ClearResult(uint32_t Id, uint32_t mem) override;

  // IKVRPage
  HRESULT GetPageCount(uint32_t Id, uint32_t* Count) override;
  HRESULT GetPageStatus(uint32_t Id, uint32_t* Status) override;
  HRESULT ReadPage(uint32_t Id, uint32_t nPage, std::string* Page) override;
  HRESULT GetFoundPages(uint32_t Id, Variant* vt) override;
  HRESULT GetPageRecNo(uint32_t Id, uint32_t nPage, uint32_t* recNo) override;
  HRESULT GetPagesRecNos(uint32_t Id, Variant* vt) override;

  // IKVRVoc
  HRESULT LoadVoc(uint32_t Id, Variant* voc) override;
  HRESULT BuildVocabulary(uint32_t Id, uint32_t Flags) override;
  HRESULT ActivateVocab(uint32_t Id, uint32_t Active) override;
  HRESULT GetParadigmaWords(uint32_t Id, const BStr& Word, std::string* Paradigma,
                            uint32_t Flags) override;
  HRESULT GetVocSize(uint32_t Id, uint32_t* Number, uint32_t* RecSize) override;
  HRESULT GetVocInParts(uint32_t Id, uint32_t Start, uint32_t Number, Variant* lpVoc) override;

 private:
  // Private, so that CreateObject's check on the context cannot be bypassed.
  explicit KVRFlat(std::shared_ptr<com::ComponentContext> context);

  // Steps 3-5 of Connect/CreateNew after the handshake: the caller's
  // account from the call context. 0 with `account`, or the failure code
  // (already logged).
  // The caller's account and the host's number of its client connection.
  HRESULT IdentifyCaller(std::string* account, uint64_t* client) const;

  // The host context given to CreateObject; it is kept so IdentifyCaller can learn who is calling.
  std::shared_ptr<com::ComponentContext> context_;
  // mutable so the const Sinks() can lock it while it copies sinks_.
  mutable std::mutex sinks_mutex_;
  // Each sink is kept with the cookie Advise handed out for it.
  std::vector<std::pair<uint32_t, std::shared_ptr<IKVREvents>>> sinks_;
  // Starts at 1, so the first cookie an instance issues is 1.
  uint32_t next_cookie_ = 1;
};

}  // namespace qelix::service
