// The engine's automation interfaces (class KVRFlat) and its event interface.
//
// A KVRFlat object is the door to the engine: the catalogue of named
// databases, their records, pages, stored files, the global vocabulary and
// the searches. A client creates the object (in the engine host, through
// the component layer), proves itself with the client handshake
// (handshake.h) in Connect or CreateNew, and names its databases from then
// on only by the connection number Id it received. A connection may name
// up to 16 databases; methods that work on one database use the first (the
// connection's current database), searches and counts run over all of them
// with record and page numbers running on across the databases in order.
//
// Threads: the object may be called from any thread; the engine serialises
// what must not race. A connection holds one working record and one search
// state, so calls that use them (ReadRecord/SearchMember, FindByText and
// the found-set readers) must not interleave on one Id from two threads.
// Background builds answer E_PENDING (0x8000000A) to conflicting calls
// until they end.
//
// Conventions: methods are in slot order. Strings are UTF-8 (a BStr may be
// absent); an out parameter given as nullptr is absent and left alone.
// Every method answers a 32-bit status: S_OK (0) on success, else the
// codes listed with the method. "Unknown Id" answers come after a 300 ms
// pause. Numbers a client passes or receives are named in codes.h.
#pragma once

#include <cstdint>

#include "common/com/bstr.h"
#include "common/com/object.h"
#include "common/com/result.h"
#include "common/com/variant.h"
#include "qelix/engine/codes.h"

namespace qelix {

using com::BStr;
using com::HRESULT;
using com::Variant;

inline constexpr com::Guid CLSID_KVRFlat = com::MakeGuid("{D978C654-1EA4-4C20-A1DC-AAA8C06DF6EA}");
inline constexpr com::Guid LIBID_KVRFlat = com::MakeGuid("{29987DD4-4464-4466-966A-33B6B9B56B8D}");
inline constexpr const char* kKVRFlatProgId = "torvane.KVRFlat.1";
inline constexpr const char* kKVRFlatVersionIndependentProgId = "torvane.KVRFlat";

// Catalogue, connections, records, values and stored files.
class IKVRFlat : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{ADB31E9A-AF59-43E2-BF7B-92EA90063481}");

  // Opens the catalogue databases named in DatabaseName (up to 16,
  // separated by ";") and makes a connection on them. Flags unused.
  // S_OK with *Id; E_ACCESSDENIED for a bad or missing handshake;
  // engine::kUnknownCaller when the host cannot tell who calls; kFailed
  // when a database cannot be opened (nothing stays open).
  virtual HRESULT Connect(const BStr& Login, const BStr& Password, const BStr& DatabaseName,
                          uint32_t Flags, uint32_t* Id) = 0;
  // Closes the connection and each of its databases once; sends
  // KVR_EVENT_DISCONNECTED to the instance that made it. kFailed: unknown Id.
  virtual HRESULT Disconnect(uint32_t Id) = 0;
  // Adds the database file at Path to the catalogue under Name.
  // E_ACCESSDENIED without all rights; kFailed when it cannot be added.
  virtual HRESULT AddDataBase(const BStr& Path, const BStr& Name, uint32_t Flags) = 0;
  // Creates the database FileName named Name and connects to it, or
  // connects to it when the catalogue already has that path or name.
  // Codes as Connect, and engine::kNotCreated when it cannot be made.
  virtual HRESULT CreateNew(const BStr& Login, const BStr& Password, const BStr& FileName,
                            const BStr& Name, uint32_t Flags, uint32_t* Id) = 0;
  // Logs only; answers S_OK and leaves *Acc alone.
  virtual HRESULT GetAccessRights(uint32_t Id, uint32_t* Acc) = 0;
  // Does nothing; S_OK.
  virtual HRESULT SetAccess(uint32_t Id, uint32_t Acc, const BStr& Login, uint32_t Flags) = 0;
  // Records of all the connection's databases. E_ACCESSDENIED: unknown Id.
  virtual HRESULT NumberOfRecords(uint32_t Id, uint32_t* Number) = 0;
  // Closes the current database for every user and frees their
  // connections. kFailed: unknown Id or the database is busy.
  virtual HRESULT CloseAll(uint32_t Id) = 0;
  // Appends a record given as record markup. E_ACCESSDENIED: unknown Id or no rights.
  virtual HRESULT WriteRecordAsText(uint32_t Id, const BStr& Text) = 0;
  // Record recNo as record markup. kFailed: unknown Id or no such record.
  virtual HRESULT ReadRecordAsText(uint32_t Id, uint32_t recNo, std::string* Text) = 0;
  // Replaces record recNo by the markup in *Text. engine::kNotCreated (−2): unknown Id.
  virtual HRESULT ChangeRecordAsText(uint32_t Id, uint32_t recNo, BStr* Text, uint32_t Flags) = 0;
  // Removes the database Name from the catalogue and deletes its files;
  // its connections end. kFailed when it is unknown or cannot be deleted.
  virtual HRESULT HardDeleteDataBase(const BStr& Login, const BStr& Password, const BStr& Name,
                                     uint32_t Flags) = 0;
  // Loads record recNo (counted across the connection's databases) into
  // the working record for SearchMember and GetObjectName. kFailed:
  // unknown Id or no such record; E_PENDING while reads are refused.
  virtual HRESULT ReadRecord(uint32_t Id, uint32_t recNo) = 0;
  // Appends the working record (Create, members, SetContents) to the
  // current database. kFailed: unknown Id or the write failed;
  // E_ACCESSDENIED without rights; E_PENDING while writes are refused.
  virtual HRESULT WriteRecord(uint32_t Id, uint32_t Flags) = 0;
  // Replaces record recNo by the working record. kFailed: unknown Id or failure.
  virtual HRESULT ChangeRecord(uint32_t Id, uint32_t recNo, uint32_t Flags) = 0;
  // Deletes record nRec. E_ACCESSDENIED: unknown Id or rights; kFailed: failure.
  virtual HRESULT DeleteRecord(uint32_t Id, uint32_t nRec, uint32_t Flags) = 0;
  // Deletes every record, the index and its runs. E_ACCESSDENIED: unknown Id or rights.
  virtual HRESULT ClearDataBase(uint32_t Id, uint32_t Flags) = 0;
  // Rewrites the main file without the gaps of deleted or moved records.
  // E_ACCESSDENIED: unknown Id; E_PENDING: writes refused; kFailed: failure.
  virtual HRESULT OptimizeDataBase(uint32_t Id, uint32_t Flags) = 0;
  // Inserts a record given as markup after record nRecAfter. −2: unknown Id.
  virtual HRESULT InsertRecordAsText(uint32_t Id, uint32_t nRecAfter, const BStr& Text) = 0;
  // Inserts the working record after record nRecAfter. kFailed: unknown Id.
  virtual HRESULT InsertRecord(uint32_t Id, uint32_t nRecAfter, uint32_t Flags) = 0;
  // The number that Param selects (engine::value::*). Always S_OK; an
  // unknown Id or code leaves 0 in *Value.
  virtual HRESULT GetDWValue(uint32_t Id, uint32_t Param, uint32_t* Value) = 0;
  // Sets the named value (engine::value_name::*; any other name is an
  // initial-record member). E_ACCESSDENIED: unknown Id; kFailed when the
  // database has no initial record; too few rights: nothing, S_OK.
  virtual HRESULT SetValue(uint32_t Id, const BStr& Val, const Variant& Value) = 0;
  // The named value of the connection's databases (engine::value_name::*).
  // E_ACCESSDENIED: unknown Id; an unknown name answers an empty variant.
  virtual HRESULT GetValue(uint32_t Id, const BStr& Val, Variant* Value) = 0;
  // Writes the database's header and page tables. E_ACCESSDENIED: unknown Id.
  virtual HRESULT SaveDataBase(uint32_t Id, uint32_t Flags) = 0;
  // GetValue for the catalogue database Name, without a connection.
  // kFailed when no database has that name.
  virtual HRESULT GetValueByName(const BStr& Name, const BStr& Val, Variant* Value) = 0;
  // GetDWValue for the catalogue database Name. kFailed, *Value 0: no such database.
  virtual HRESULT GetDWValueByName(const BStr& Name, uint32_t Val, uint32_t* Value) = 0;
  // Stops background work (engine::operation::*). E_ACCESSDENIED: unknown
  // Id for the operations that need one; kFailed: unknown operation, or
  // vocabularies cannot be unloaded while a build runs.
  virtual HRESULT TerminateOperation(uint32_t Id, uint32_t Op, uint32_t Flags) = 0;
  // The name of catalogue entry n. kFailed past the last entry.
  virtual HRESULT EnumDataBases(uint32_t n, std::string* basename) = 0;
  // Starts merging the databases of connections ID1 and ID2 into IDnew
  // on a background thread (engine::combine::kDeleteSources). Poll
  // value::kStatus for KVR_FLAG_BUSY and value::kStage for an error stage.
  virtual HRESULT CombineDataBases(uint32_t ID1, uint32_t ID2, uint32_t IDnew, uint32_t Flags) = 0;
  // Appends an item block (a byte array) as the next data record; *recNo
  // its number. kFailed: unknown Id; E_PENDING while writes are refused.
  virtual HRESULT AddDataRecord(uint32_t Id, const Variant& Record, uint32_t* recNo) = 0;
  // The item block of data record recNo (a link block answers the file it
  // names). kFailed: unknown Id or no such record.
  virtual HRESULT GetDataRecord(uint32_t IDA, uint32_t recNo, Variant* vr) = 0;
  // Stores FileData (an item block, engine::stored::*) as the named file;
  // a FileData that is not a byte array makes a folder. STG_E_WRITEFAULT
  // when storing fails, E_FAIL when the folder cannot be made, kFailed:
  // unknown Id; E_PENDING while writes are refused.
  virtual HRESULT AddDataFile(uint32_t Id, const BStr& FileName, const Variant& FileData) = 0;
  // The item block of the named stored file; "." or a name ending in a
  // separator answers the folder listing (block flags kBlockListing).
  // With a non-empty *res on entry, only the byte count. kFailed: no such
  // file; S_OK with nothing for an unknown Id.
  virtual HRESULT GetDataFile(uint32_t IDA, const BStr& FileName, Variant* res) = 0;
  // Deletes the named stored file or folder. kFailed: unknown Id or
  // failure; E_PENDING while writes are refused.
  virtual HRESULT DeleteDataFile(uint32_t Id, const BStr& FileName, uint32_t Flags) = 0;
};

// The connection's working record: built member by member before
// WriteRecord, filled by ReadRecord.
class IKVRRecord : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{2EF58769-0D70-49AA-9BC7-DC9BCC53AD78}");

  // The working record's object name. E_ACCESSDENIED: unknown Id.
  virtual HRESULT GetObjectName(uint32_t Id, std::string* Name) = 0;
  // Renames the working record's object. E_ACCESSDENIED: unknown Id.
  virtual HRESULT SetObjectName(uint32_t Id, const BStr& Name) = 0;
  // Adds a typed member (integer, real or string) to the working record.
  // kFailed: unknown Id or the record is full.
  virtual HRESULT AddMember(uint32_t Id, const BStr& FieldName, const Variant* Value,
                            uint32_t Flags) = 0;
  // The working record's member Field and its type flags. kFailed:
  // unknown Id or no such member.
  virtual HRESULT SearchMember(uint32_t Id, const BStr& Field, Variant* Value, int32_t* Flags) = 0;
  // Starts a new, empty working record named Name. kFailed: unknown Id.
  virtual HRESULT Create(uint32_t Id, const BStr& Name, uint32_t Flags) = 0;
  // Empties the working record. kFailed: unknown Id.
  virtual HRESULT Free(uint32_t Id, uint32_t Flags) = 0;
  // Sets (or adds) the working record's member. kFailed: unknown Id.
  virtual HRESULT SetMember(uint32_t Id, const BStr& ParamName, const Variant* Val,
                            uint32_t Flags) = 0;
  // Does nothing; S_OK.
  virtual HRESULT AddContents(uint32_t Id, const BStr& Contents, uint32_t Flags) = 0;
  // Sets the working record's text (pages are cut at 2048 bytes, real
  // pages at "PG'R" marks). kFailed: unknown Id.
  virtual HRESULT SetContents(uint32_t Id, const BStr& Contents, uint32_t Flags) = 0;
  // The decoded text of contents page *Page of the working record.
  // kFailed: unknown Id or no such page.
  virtual HRESULT GetContentsPage(uint32_t Id, uint32_t* Page, std::string* Cnt) = 0;
  // Page nPage of the found contents list; *nPages its length. S_OK always.
  virtual HRESULT GetFoundContentsPage(uint32_t Id, uint32_t nPage, std::string* Cnt,
                                       uint32_t* nPages, uint32_t Flags) = 0;
  // Does nothing; answers engine::kNotImplemented50.
  virtual HRESULT GetDocFileContents(uint32_t Id, Variant* Cnt) = 0;
};

// Searches, the found set of the connection's last search, result slots.
class IKVRSearch : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA20}");

  // Starts the index build of the current database on a background
  // thread; poll value::kStatus (KVR_FLAG_BUSY), value::kIndexProgress and
  // value::kStage. S_OK also for an unknown Id.
  virtual HRESULT BuildSearcher(uint32_t Id, uint32_t Flags) = 0;
  // Logs only; S_OK.
  virtual HRESULT Find(uint32_t Id, uint32_t Flags) = 0;
  // Runs the query Text over the connection's databases (engine::find::*
  // flags: distance, order, text only, within the found records). The
  // found set is kept for the readers below. E_ACCESSDENIED: unknown Id;
  // E_PENDING while a database is busy or unreadable.
  virtual HRESULT FindByText(uint32_t Id, const BStr& Text, uint32_t Flags) = 0;
  // In: engine::found_count::*; out: found pages or found records.
  // E_ACCESSDENIED: unknown Id.
  virtual HRESULT NumberOfFound(uint32_t Id, uint32_t* Number) = 0;
  // The record number of found record nRec, 0xFFFFFFFF past the end.
  // E_ACCESSDENIED: unknown Id.
  virtual HRESULT GetFoundRecordIndex(uint32_t Id, uint32_t nRec, uint32_t* nBDRec) = 0;
  // Logs only; S_OK.
  virtual HRESULT ActiveSearcher(uint32_t Id, uint32_t Active) = 0;
  // Found pages of found record nRec.
  virtual HRESULT GetFoundRecordPagesFound(uint32_t Id, uint32_t nRec, uint32_t* Pages) = 0;
  // Page number of found page nPage of found record nRec.
  virtual HRESULT GetFoundRecordPage(uint32_t Id, uint32_t nRec, uint32_t nPage,
                                     uint32_t* Page) = 0;
  // Saves the found set in result slot n. E_ACCESSDENIED: unknown Id.
  virtual HRESULT SaveResult(uint32_t Id, uint32_t n, uint32_t Flags) = 0;
  // Makes slot mem the found set. E_ACCESSDENIED: unknown Id.
  virtual HRESULT RestoreResult(uint32_t Id, uint32_t mem) = 0;
  // Not supported: kFailed.
  virtual HRESULT CombineResults(uint32_t Id, uint32_t m1, uint32_t m2, uint32_t mr,
                                 uint32_t Flags) = 0;
  // A count of result slot mem (Flags selects it). kFailed: unknown Id.
  virtual HRESULT GetResultDWORD(uint32_t Id, uint32_t mem, uint32_t Flags, uint32_t* ret) = 0;
  // Empties result slot mem. E_ACCESSDENIED: unknown Id.
  virtual HRESULT ClearResult(uint32_t Id, uint32_t mem) = 0;
};

// Pages: counts, decoded text, found pages and the page/record map.
class IKVRPage : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA21}");

  // In: engine::page_count::*; out: storage pages or real pages of all
  // the connection's databases. E_ACCESSDENIED: unknown Id.
  virtual HRESULT GetPageCount(uint32_t Id, uint32_t* Count) = 0;
  // The status of the page store. E_ACCESSDENIED: unknown Id.
  virtual HRESULT GetPageStatus(uint32_t Id, uint32_t* Status) = 0;
  // The decoded text of real page nPage (counted across the databases).
  // E_ACCESSDENIED: unknown Id; kFailed: no such page.
  virtual HRESULT ReadPage(uint32_t Id, uint32_t nPage, std::string* Page) = 0;
  // The found-pages bit set, or with a selector string in *vt
  // (engine::found_pages::*) ranked or dated record pairs or page weights.
  // E_ACCESSDENIED: unknown Id or nothing found; E_PENDING: unreadable.
  virtual HRESULT GetFoundPages(uint32_t Id, Variant* vt) = 0;
  // The record holding real page nPage. E_ACCESSDENIED: unknown Id.
  virtual HRESULT GetPageRecNo(uint32_t Id, uint32_t nPage, uint32_t* recNo) = 0;
  // The first real page of every record, as an array in record order
  // (record r spans [start[r], start[r + 1])). E_ACCESSDENIED: unknown Id.
  virtual HRESULT GetPagesRecNos(uint32_t Id, Variant* vt) = 0;
};

// The vocabulary: builds, paradigms, the global vocabulary's entries.
class IKVRVoc : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA22}");

  // The database's own vocabulary file as bytes. kFailed: none.
  virtual HRESULT LoadVoc(uint32_t Id, Variant* voc) = 0;
  // Starts the vocabulary pass of the current database on a background
  // thread; poll value::kStatus and value::kVocabularyProgress.
  // E_ACCESSDENIED: unknown Id.
  virtual HRESULT BuildVocabulary(uint32_t Id, uint32_t Flags) = 0;
  // Attaches (Active & 1) or detaches the global vocabulary. kFailed when busy.
  virtual HRESULT ActivateVocab(uint32_t Id, uint32_t Active) = 0;
  // Every form of every word of Word (the forms of a word's norms), blank
  // separated. E_ACCESSDENIED: unknown Id.
  virtual HRESULT GetParadigmaWords(uint32_t Id, const BStr& Word, std::string* Paradigma,
                                    uint32_t Flags) = 0;
  // Entries of the global vocabulary and the size of one entry (28).
  // kFailed: no vocabulary.
  virtual HRESULT GetVocSize(uint32_t Id, uint32_t* Number, uint32_t* RecSize) = 0;
  // Number entries of the global vocabulary from Start, as bytes.
  // E_INVALIDARG past the end; kFailed: no vocabulary or too many.
  virtual HRESULT GetVocInParts(uint32_t Id, uint32_t Start, uint32_t Number,
                                Variant* lpVoc) = 0;
};

// Outgoing interface: clients implement it and advise it on the object's
// IConnectionPoint. Automation dispatch id of Notify: 1.
class IKVREvents : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::MakeGuid("{9B013B47-92A0-45B3-B62D-1E8CB9EDAA23}");
  static constexpr int32_t kNotifyDispId = 1;

  // An event (KVR_EVENT_*) with its two parameters. Called on the
  // component layer's thread; the return value is ignored.
  virtual HRESULT Notify(uint32_t Event, uint32_t Param, uint32_t Param2) = 0;
};

}  // namespace qelix
