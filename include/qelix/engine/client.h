// A typed client of the engine: every program that talks to the engine
// (qelix-find, the creator, the retrieval library's engine link, the search
// application, the viewer, the virtual folder, the benchmarks) goes
// through it instead of repeating call sequences over kvr.h.
//
// A Client holds the five interfaces of one KVRFlat object. A Connection
// holds one engine connection (Id) on one or several databases and
// disconnects when it goes. Every call answers a Status: the engine's
// result code and, when it failed, a message a person can read. Strings
// are UTF-8.
//
// Threads: a Client may be shared by threads; a Connection's working
// record and found set are the engine connection's own, so one Connection
// is used by one thread at a time (open one Connection per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qelix/engine/kvr.h"

namespace qelix::engine {

class Status {
 public:
  Status() = default;
  Status(com::HRESULT code, std::string message) : code_(code), message_(std::move(message)) {}
  static Status Ok() { return Status(); }

  bool ok() const { return code_ == com::S_OK; }
  com::HRESULT code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  com::HRESULT code_ = com::S_OK;
  std::string message_;
};

// The 8 hexadecimal digits the product's messages show for a code.
std::string HexCode(com::HRESULT code);
// "WHAT failed! Error XXXXXXXX".
Status CallFailed(com::HRESULT code, const std::string& what);

// One found set, read right after the search: counts, the found-pages bit
// set and the records with their weights, heaviest first.
struct FoundSet {
  uint32_t found_pages = 0;
  uint32_t found_records = 0;
  uint32_t msec = 0;                  // the engine's search time
  std::vector<uint8_t> page_bits;     // page p found: bit 0x80 >> (p % 8) of byte p / 8
  std::vector<uint32_t> records;      // found records, ranked (number order when unweighted)
  std::vector<uint32_t> weights;      // weight of records[i]; 0 when unweighted
  std::vector<uint32_t> record_starts;  // first real page of each record, then the page total

  bool PageFound(uint32_t page) const;
  // The record whose real pages hold `page`; record_starts.size() - 1 when none.
  uint32_t RecordOfPage(uint32_t page) const;
  // The real pages of `record`: [first, end).
  std::pair<uint32_t, uint32_t> PagesOf(uint32_t record) const;
  // The found pages of `record`, ascending.
  std::vector<uint32_t> FoundPagesOf(uint32_t record) const;
};

// The members the creator writes for a document (absent ones empty / 0).
struct RecordMembers {
  std::string object_name;
  std::string file_name;  // as stored: may begin with a root alias "{{Pn}}"
  int32_t type = 0;       // document type code of the retrieval library
  int64_t size = 0;
  std::string create_time, write_time, access_time;
  int32_t pict_base = 0;
  int32_t auto_pages = 0;
  std::string doc_class;
  std::string name;  // the title the reader found
  std::vector<std::pair<std::string, std::string>> user_params;  // "UserParamN" = "name=value"
};

// A record to write: its object name, its text and its members in order.
struct Document {
  std::string object_name = member::kDocumentObject;
  std::string contents;
  std::vector<std::pair<std::string, com::Variant>> members;
};

// One entry of a stored-file folder listing.
struct StoredEntry {
  std::string name;  // the element name as the engine lists it
  bool folder = false;
  // The stored stream's length: the item block with its header, or for a
  // compressed item the header and the archive.
  uint64_t size = 0;
};

class Connection;

class Client {
 public:
  // A KVRFlat object in the engine host registered for the class; the
  // component layer starts the host when none runs.
  static Status ConnectHost(std::unique_ptr<Client>* client);
  // Wraps an object made elsewhere (an in-process engine, a test's).
  static Status FromObject(std::shared_ptr<IKVRFlat> flat, std::unique_ptr<Client>* client);

  IKVRFlat& flat() const { return *flat_; }
  IKVRRecord& record() const { return *record_; }
  IKVRSearch& search() const { return *search_; }
  IKVRPage& page() const { return *page_; }
  IKVRVoc& voc() const { return *voc_; }
  const std::shared_ptr<IKVRFlat>& flat_object() const { return flat_; }

  // The catalogue's database names, in catalogue order.
  Status Catalogue(std::vector<std::string>* names);
  // Connects to catalogue databases together (at most 16).
  Status Open(const std::vector<std::string>& names, std::unique_ptr<Connection>* connection);
  Status Open(const std::string& name, std::unique_ptr<Connection>* connection);
  // Creates the database `path` named `name`, or connects to it when the
  // catalogue has it.
  Status Create(const std::string& path, const std::string& name,
                std::unique_ptr<Connection>* connection);
  // The first record number of each database of `names` when they are
  // opened together: record numbers run on across them in this order.
  Status RecordBases(const std::vector<std::string>& names, std::vector<uint32_t>* bases);
  // A named value of a catalogue database without a connection.
  Status ValueByName(const std::string& database, const std::string& name, com::Variant* value);
  uint32_t DWValueByName(const std::string& database, uint32_t code);

 private:
  Client() = default;
  std::shared_ptr<IKVRFlat> flat_;
  std::shared_ptr<IKVRRecord> record_;
  std::shared_ptr<IKVRSearch> search_;
  std::shared_ptr<IKVRPage> page_;
  std::shared_ptr<IKVRVoc> voc_;
};

class Connection {
 public:
  Connection(Client& client, uint32_t id) : client_(client), id_(id) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  uint32_t id() const { return id_; }
  Client& client() const { return client_; }

  // GetDWValue (codes in value::*); 0 when unknown.
  uint32_t DWValue(uint32_t code) const;
  // Two codes read as the low and high halves of one number.
  uint64_t DWValue64(uint32_t low_code, uint32_t high_code) const;
  Status Value(const std::string& name, com::Variant* value) const;
  Status SetValue(const std::string& name, const com::Variant& value);

  Status RecordCount(uint32_t* count) const;
  Status RealPageCount(uint32_t* count) const;
  // The first real page of every record, then the real page total.
  Status RecordStarts(std::vector<uint32_t>* starts) const;

  // Every form of the words of `words`, blank separated.
  Status Paradigms(std::string_view words, std::string* forms);
  // FindByText with `flags` (find::Flags), then the found set.
  Status Search(std::string_view request, uint32_t flags, FoundSet* found);
  // The found records with their date keys, newest first.
  Status DatedRecords(std::vector<uint32_t>* records);

  // Record `record`'s members (ReadRecord + SearchMember).
  Status ReadMembers(uint32_t record, RecordMembers* members);
  // One member of the record last read.
  Status Member(const std::string& name, com::Variant* value);
  // The decoded text of real page `page`.
  Status ReadPage(uint32_t page, std::string* text);
  // Appends a document record; every step's result is checked.
  Status WriteDocument(const Document& document);

  // Stored files: an item block in, an item block out.
  Status StoreFile(const std::string& name, uint32_t block_flags, std::span<const uint8_t> bytes);
  Status MakeFolder(const std::string& name);
  Status FetchFile(const std::string& name, std::vector<uint8_t>* block);
  // The item bytes of a stored file (the block without its header).
  Status FetchFileBytes(const std::string& name, std::vector<uint8_t>* bytes);
  Status DeleteFile(const std::string& name);
  // The entries of a stored folder ("" or "." for the top).
  Status ListFolder(const std::string& folder, std::vector<StoredEntry>* entries);

 private:
  Client& client_;
  uint32_t id_;
};

// Stored-file calls on a bare engine object, for code that is handed one
// and its connection number (the retrieval library): the checks of
// Connection::FetchFile, and AddDataRecord of an item block.
Status FetchStoredFile(IKVRFlat& flat, uint32_t id, const std::string& name, std::vector<uint8_t>* block);
Status AddDataRecord(IKVRFlat& flat, uint32_t id, std::span<const uint8_t> block, uint32_t* number);

// Parses the engine's folder listing bytes (block flags kBlockListing);
// the storage's internal elements are left out.
std::vector<StoredEntry> ParseListing(std::string_view listing);

// The element name under which the engine stores a file or folder name
// (one path component, UTF-8 in and out): cut to the element length,
// every ':' as '$'. Listings show these names.
std::string StoredElementName(std::string_view name);
// Whether a name listed at the top of the stored files is one of the
// storage's own elements (its counters, its data records).
bool IsStorageElement(std::string_view listed_name);

}  // namespace qelix::engine
