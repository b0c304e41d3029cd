// Every number and name a client of the engine may pass or receive.
//
// The engine's methods (kvr.h) take plain 32-bit words and strings; this
// header gives each of them one name. Clients spell codes only through
// these names, so a reader can find every use of a code by searching for
// its name.
#pragma once

#include <cstdint>

#include "common/com/result.h"

namespace qelix {

// Access-right bits of a connection. A connection holds all three or none.
inline constexpr uint32_t KVR_ACCESS_READ = 0x1;
inline constexpr uint32_t KVR_ACCESS_WRITE = 0x2;
inline constexpr uint32_t KVR_ACCESS_ADMIN = 0x4;
inline constexpr uint32_t KVR_ACCESS_ALL = 0x7;

// Database status bits ("Status", GetDWValue value::kStatus).
inline constexpr uint32_t KVR_FLAG_USED = 0x01;     // reported by value::kStatus while the database has users
inline constexpr uint32_t KVR_FLAG_NOREAD = 0x02;   // reads and searches answer E_PENDING
inline constexpr uint32_t KVR_FLAG_NOWRITE = 0x04;  // writes answer E_PENDING
inline constexpr uint32_t KVR_FLAG_RUNNING = 0x08;  // an index or vocabulary build runs
inline constexpr uint32_t KVR_FLAG_BUSY = 0x10;     // a background operation owns the database

// Events sent through IKVREvents::Notify(Event, Param, Param2).
inline constexpr uint32_t KVR_EVENT_DISCONNECTED = 1;      // Param: the closed Id
inline constexpr uint32_t KVR_EVENT_DATABASE_DELETED = 3;  // sent to every live instance

namespace engine {

// Results beside com::S_OK and the com::E_* codes. Which method answers
// which is said with each method in kvr.h.
inline constexpr com::HRESULT kFailed = -1;            // not found, refused or failed
inline constexpr com::HRESULT kNotCreated = -2;        // CreateNew could not make the database
inline constexpr com::HRESULT kUnknownCaller = -3;     // the host cannot tell who calls
inline constexpr com::HRESULT kNotImplemented50 = 50;  // GetDocFileContents: does nothing

// A database's "Flags" value.
namespace database_flags {
inline constexpr uint32_t kContentsEncoded = 0x1;
inline constexpr uint32_t kNoRealPageReads = 0x2;
inline constexpr uint32_t kNotInCatalogue = 0x10;
}  // namespace database_flags

// FindByText flag bits: the proximity distance in bits 8-15 (0 means 255).
namespace find {
inline constexpr uint32_t kWithinFound = 1u << 3;  // only within the records found before
inline constexpr uint32_t kTextOnly = 1u << 4;     // hits on a record's member page do not count
inline constexpr uint32_t kOrdered = 1u << 16;     // later words must follow earlier ones
inline constexpr uint32_t kDistanceShift = 8;
inline constexpr uint32_t kMaxDistance = 255;

// The flag word of a search; `distance` is clamped to 1..255.
constexpr uint32_t Flags(uint32_t distance, bool ordered, bool text_only, bool within_found = false) {
  const uint32_t d = distance < 1 ? 1 : distance > kMaxDistance ? kMaxDistance : distance;
  return (d << kDistanceShift) | (ordered ? kOrdered : 0) | (text_only ? kTextOnly : 0) |
         (within_found ? kWithinFound : 0);
}
}  // namespace find

// Request tokens the engine reads in front of a FindByText query.
namespace request {
inline constexpr const char* kPictures = "##p";  // pages that show pictures
inline constexpr char kSlotMark = '#';           // "#A".."#Z": a saved result as a term
}  // namespace request

// NumberOfFound: what the in value of Number selects.
namespace found_count {
inline constexpr uint32_t kPages = 0;
inline constexpr uint32_t kRecords = 1;
}  // namespace found_count

// GetPageCount: what the in value of Count selects.
namespace page_count {
inline constexpr uint32_t kStoragePages = 0;
inline constexpr uint32_t kRealPages = 1;
}  // namespace page_count

// GetFoundPages selectors (a string in the in/out variant). Any other
// value, or none, answers the found-pages bit set (bytes, page p in bit
// 0x80 >> (p % 8) of byte p / 8).
namespace found_pages {
inline constexpr const char* kRankedRecords = "RankedRecords";  // (record, weight) pairs, heaviest first
inline constexpr const char* kDatedRecords = "DatedRecords";    // (record, date key) pairs, newest first
inline constexpr const char* kRank = "Rank";                    // a weight per found page
}  // namespace found_pages

// GetDWValue and GetDWValueByName codes.
namespace value {
inline constexpr uint32_t kStatus = 0;               // KVR_FLAG_* bits
inline constexpr uint32_t kIndexProgress = 1;        // pages done by the running index build
inline constexpr uint32_t kVocabularyProgress = 2;   // pages done by the running vocabulary build
inline constexpr uint32_t kIndexLoaded = 3;          // 1 when the index is loaded
inline constexpr uint32_t kStage = 4;                // error stage of a background operation (1..4)
inline constexpr uint32_t kUsers = 5;                // open count
// 1 when the database's last save or close could not write its files (the
// engine's log names them); records added since the last good save are
// then not in its page table on disk. A later good save clears it.
inline constexpr uint32_t kSaveFailed = 6;
inline constexpr uint32_t kMainFileSizeLow = 4097;
inline constexpr uint32_t kMainFileSizeHigh = 4098;
inline constexpr uint32_t kVocabularyFileSize = 4099;  // per database only
inline constexpr uint32_t kIndexFileSizeLow = 4100;
inline constexpr uint32_t kIndexFileSizeHigh = 4101;
inline constexpr uint32_t kLastModTimeLow = 4103;      // a 64-bit file time
inline constexpr uint32_t kLastModTimeHigh = 4104;
inline constexpr uint32_t kDataRecords = 4105;         // records of the attached data storage
inline constexpr uint32_t kDataBytesLow = 4106;
inline constexpr uint32_t kDataBytesHigh = 4107;
inline constexpr uint32_t kIndexBuildMemory = 8193;       // estimate in bytes
inline constexpr uint32_t kVocabularyBuildMemory = 8194;  // estimate in bytes
}  // namespace value

// GetValue / SetValue names with a meaning of their own; any other name
// is a member of the database's initial record.
namespace value_name {
inline constexpr const char* kVocPath = "VocPath";
inline constexpr const char* kFlags = "Flags";
inline constexpr const char* kStatus = "Status";
inline constexpr const char* kBasePath = "BasePath";
inline constexpr const char* kIndexPath = "IndexPath";
inline constexpr const char* kDateSortList = "DateSortList";
inline constexpr const char* kFieldsList = "FieldsList";
inline constexpr const char* kFieldsValuesList = "FieldsValuesList";
// Values the creator keeps in the initial record.
inline constexpr const char* kCreationPath = "CrPath";    // source list or root aliases
inline constexpr const char* kRootPrefix = "P";           // "P1".."Pn": the path of root alias {{Pn}}
inline constexpr const char* kCreationFilter = "CrFilter";
inline constexpr const char* kCreationFlags = "CrFlags";
inline constexpr const char* kDocumentsSize = "DocsSize";
inline constexpr const char* kCreationTime = "CrTime";
inline constexpr const char* kVocabularyTime = "AsTime";
inline constexpr const char* kIndexTime = "VcTime";
inline constexpr const char* kTypeCountPrefix = "nType";  // "nType1".."nTypeN"
inline constexpr const char* kLastModTime = "LastModTime";
}  // namespace value_name

// Members of a document record, as the creator writes them.
namespace member {
inline constexpr const char* kDocumentObject = "Document";  // the record object's name
inline constexpr const char* kFileName = "FileName";
inline constexpr const char* kType = "Type";
inline constexpr const char* kSize = "Size";
inline constexpr const char* kCreateTime = "CreateTime";
inline constexpr const char* kWriteTime = "WriteTime";
inline constexpr const char* kAccessTime = "AccessTime";
inline constexpr const char* kPictBase = "PictBase";
inline constexpr const char* kAutoPages = "_APage";
inline constexpr const char* kDocClass = "DocClass";
inline constexpr const char* kName = "Name";
inline constexpr const char* kUserParamPrefix = "UserParam";  // "UserParam1"..: "name=value"
}  // namespace member

// TerminateOperation operations.
namespace operation {
inline constexpr uint32_t kStopIndexBuild = 1;
inline constexpr uint32_t kStopVocabularyBuild = 2;
inline constexpr uint32_t kUnloadVocabularies = 3;  // no Id needed; −1 while a build runs
inline constexpr uint32_t kDisconnectOthers = 4;
}  // namespace operation

// CombineDataBases flags.
namespace combine {
inline constexpr uint32_t kDeleteSources = 0x1;
}  // namespace combine

// Stored files (AddDataFile / GetDataFile / DeleteDataFile).
namespace stored {
inline constexpr const char* kPrefix = "kvr:";  // "kvr:/NAME/path": a file stored in database NAME
inline constexpr const char* kListing = ".";    // GetDataFile(".") lists the stored files
// An item block: u32 block flags, u32 total length (header included),
// then the item bytes. Flag values other than these are stored and handed
// back unchanged (the creator stores sources with 2, pastes use 0 or 1).
inline constexpr uint32_t kBlockHeaderSize = 8;
inline constexpr uint32_t kBlockListing = 3;       // a folder listing made by the engine
inline constexpr uint32_t kBlockLink = 0x10;       // the bytes name a stored file
inline constexpr uint32_t kBlockCompressed = 0x20;  // the bytes are kept as a ZIP archive
inline constexpr uint32_t kBlockSource = 2;        // a source document stored by the creator
// Elements of the storage that hold data records and their counters:
// never files of the database, left out of listings by the client.
inline constexpr const char* kDataRecordsElement = "D.a.t.a.S.t.o.r.a.g.e0";
inline constexpr const char* kCountersElement = "D.a.t.a.S.t.r.e.a.m0";
// Stored files of this size or more are not stored.
inline constexpr uint64_t kStoreLimit = 200000000;
}  // namespace stored

}  // namespace engine
}  // namespace qelix
