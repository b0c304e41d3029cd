/*
 * Connection methods forward to the engine interfaces of the Client they were made from, always
 * passing the connection id, and turn each HRESULT into a Status. Several engine calls use their
 * in/out argument to choose what to return: a preset count code or a Variant string selects the
 * figure or list that NumberOfFound, GetPageCount or GetFoundPages fills in. Search runs the query
 * and then gathers counts, record starts, a page bitmap and ranked record/weight pairs, falling
 * back to plain record order when there are no pairs. ReadMembers has the engine read a record
 * before asking for its members by name. Stored files travel as blocks: a header with flags and
 * total size, followed by the bytes.
 */
#include <chrono>
#include <cstring>

#include "qelix/engine/client.h"

namespace qelix::engine {

namespace {

// Signed elements are converted by value, so -1 becomes 0xFFFFFFFF; any other Variant type gives
// an empty list.
std::vector<uint32_t> Numbers(const com::Variant& v) {
  if (v.type() == (com::VT_ARRAY | com::VT_UI4)) return v.ui4_array();
  if (v.type() == (com::VT_ARRAY | com::VT_I4)) {
    const std::vector<int32_t>& a = v.i4_array();
    return std::vector<uint32_t>(a.begin(), a.end());
  }
  return {};
}

std::string Text(const com::Variant& v) {
  if (v.IsString()) return v.str();
  // Integers become decimal text, so a member stored as 42 reads as "42"; other types give "".
  if (std::optional<int64_t> n = v.ToInt64()) return std::to_string(*n);
  return "";
}

int64_t Number(const com::Variant& v) {
  if (std::optional<int64_t> n = v.ToInt64()) return *n;
  // Strings are read as base-10 prefixes: "12abc" gives 12 and text with no leading number gives
  // 0.
  if (v.IsString()) return std::strtoll(v.str().c_str(), nullptr, 10);
  return 0;
}

Status Failed(com::HRESULT hr, const std::string& what) { return CallFailed(hr, what); }

// E_PENDING has one meaning for every reading call.
Status ReadFailure(com::HRESULT hr, const char* what) {
  // E_PENDING gets its own message for a database that is being built or updated; other codes get
  // the generic failure text.
  if (hr == com::E_PENDING)
    return Status(hr, "Can't read now: a database is being built or updated (error " + HexCode(hr) + ")");
  return Failed(hr, what);
}

}  // namespace

Connection::~Connection() {
  // An id of 0 is never passed to Disconnect.
  if (id_ != 0) client_.flat().Disconnect(id_);
}

uint32_t Connection::DWValue(uint32_t code) const {
  uint32_t value = 0;
  // The result code is ignored, so a failing call returns 0.
  client_.flat().GetDWValue(id_, code, &value);
  return value;
}

uint64_t Connection::DWValue64(uint32_t low_code, uint32_t high_code) const {
  // The halves come from two separate calls; for example, high 1 and low 2 give 0x100000002.
  return (static_cast<uint64_t>(DWValue(high_code)) << 32) | DWValue(low_code);
}

Status Connection::Value(const std::string& name, com::Variant* value) const {
  *value = com::Variant();
  if (com::HRESULT hr = client_.flat().GetValue(id_, name, value); hr != com::S_OK)
    return Failed(hr, "Reading a value");
  return Status::Ok();
}

Status Connection::SetValue(const std::string& name, const com::Variant& value) {
  if (com::HRESULT hr = client_.flat().SetValue(id_, name, value); hr != com::S_OK)
    return Failed(hr, "Setting a value");
  return Status::Ok();
}

Status Connection::RecordCount(uint32_t* count) const {
  *count = 0;
  if (com::HRESULT hr = client_.flat().NumberOfRecords(id_, count); hr != com::S_OK)
    return Failed(hr, "Counting records");
  return Status::Ok();
}

Status Connection::RealPageCount(uint32_t* count) const {
  *count = page_count::kRealPages;
  if (com::HRESULT hr = client_.page().GetPageCount(id_, count); hr != com::S_OK) {
    *count = 0;
    return Failed(hr, "Counting pages");
  }
  return Status::Ok();
}

Status Connection::RecordStarts(std::vector<uint32_t>* starts) const {
  com::Variant value;
  if (com::HRESULT hr = client_.page().GetPagesRecNos(id_, &value); hr != com::S_OK)
    return ReadFailure(hr, "Reading record pages");
  *starts = Numbers(value);
  uint32_t total = 0;
  if (Status s = RealPageCount(&total); !s.ok()) return s;
  // The total page count is appended as a closing entry, so the list has one more element than the
  // engine returned.
  starts->push_back(total);
  return Status::Ok();
}

Status Connection::Paradigms(std::string_view words, std::string* forms) {
  forms->clear();
  if (com::HRESULT hr = client_.voc().GetParadigmaWords(id_, std::string(words), forms, 0);
      hr != com::S_OK) {
    // Cleared again so that text the call may have left behind is not returned with a failure.
    forms->clear();
    return Failed(hr, "Reading word forms");
  }
  return Status::Ok();
}

Status Connection::Search(std::string_view request, uint32_t flags, FoundSet* found) {
  *found = FoundSet();
  IKVRSearch& search = client_.search();
  IKVRPage& page = client_.page();
  // msec times only FindByText and is set even when the search fails.
  const auto start = std::chrono::steady_clock::now();
  const com::HRESULT hr = search.FindByText(id_, std::string(request), flags);
  found->msec = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  if (hr == com::E_PENDING)
    return Status(hr, "Can't search now: a database is being built or updated (error " + HexCode(hr) + ")");
  if (hr != com::S_OK) return Status(hr, "Search failed! Error " + HexCode(hr));
  // Each preset code selects which count NumberOfFound writes into the same field.
  found->found_pages = found_count::kPages;
  search.NumberOfFound(id_, &found->found_pages);
  found->found_records = found_count::kRecords;
  search.NumberOfFound(id_, &found->found_records);
  // With no pages found, the record starts, page bits and records all stay empty.
  if (found->found_pages == 0) return Status::Ok();

  if (Status s = RecordStarts(&found->record_starts); !s.ok()) return s;
  com::Variant bits;
  // The bitmap is used only when it comes back as a byte array; otherwise page_bits stays empty.
  if (page.GetFoundPages(id_, &bits) == com::S_OK && bits.type() == (com::VT_ARRAY | com::VT_UI1))
    found->page_bits = bits.ui1_array();
  com::Variant ranked = com::Variant::String(found_pages::kRankedRecords);
  page.GetFoundPages(id_, &ranked);
  const std::vector<uint32_t> pairs = Numbers(ranked);
  // The list holds record/weight pairs, and an unpaired last number is dropped. For example, [5,
  // 90, 2, 40] gives records 5, 2 with weights 90, 40.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    found->records.push_back(pairs[i]);
    found->weights.push_back(pairs[i + 1]);
  }
  if (found->records.empty()) {
    // No weights: the found records in number order.
    for (uint32_t i = 0; i < found->found_records; ++i) {
      uint32_t record = 0xFFFFFFFF;
      if (search.GetFoundRecordIndex(id_, i, &record) != com::S_OK || record == 0xFFFFFFFF) break;
      found->records.push_back(record);
      found->weights.push_back(0);
    }
  }
  return Status::Ok();
}

Status Connection::DatedRecords(std::vector<uint32_t>* records) {
  records->clear();
  com::Variant dated = com::Variant::String(found_pages::kDatedRecords);
  if (com::HRESULT hr = client_.page().GetFoundPages(id_, &dated); hr != com::S_OK)
    return ReadFailure(hr, "Reading dates");
  const std::vector<uint32_t> pairs = Numbers(dated);
  // Only the first number of each pair, the record, is kept.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) records->push_back(pairs[i]);
  return Status::Ok();
}

Status Connection::Member(const std::string& name, com::Variant* value) {
  *value = com::Variant();
  int32_t flags = 0;
  if (com::HRESULT hr = client_.record().SearchMember(id_, name, value, &flags); hr != com::S_OK)
    return Status(hr, "No member " + name);
  return Status::Ok();
}

Status Connection::ReadMembers(uint32_t record, RecordMembers* members) {
  *members = RecordMembers();
  if (com::HRESULT hr = client_.flat().ReadRecord(id_, record); hr != com::S_OK)
    return ReadFailure(hr, "Reading a record");
  client_.record().GetObjectName(id_, &members->object_name);
  // A member that is missing reads as an empty string or 0, so it never fails the whole read.
  auto text = [&](const char* name) {
    com::Variant v;
    return Member(name, &v).ok() ? Text(v) : std::string();
  };
  auto number = [&](const char* name) -> int64_t {
    com::Variant v;
    return Member(name, &v).ok() ? Number(v) : 0;
  };
  members->file_name = text(member::kFileName);
  members->type = static_cast<int32_t>(number(member::kType));
  members->size = number(member::kSize);
  members->create_time = text(member::kCreateTime);
  members->write_time = text(member::kWriteTime);
  members->access_time = text(member::kAccessTime);
  members->pict_base = static_cast<int32_t>(number(member::kPictBase));
  members->auto_pages = static_cast<int32_t>(number(member::kAutoPages));
  members->doc_class = text(member::kDocClass);
  members->name = text(member::kName);
  // User parameters are numbered from 1 and read up to the first missing one. A value that is not
  // a string is skipped but does not end the loop. "a=b=c" splits at the first '=' into ("a",
  // "b=c"), and text without '=' gets an empty value.
  for (int n = 1;; ++n) {
    com::Variant v;
    if (!Member(member::kUserParamPrefix + std::to_string(n), &v).ok()) break;
    if (!v.IsString()) continue;
    const std::string& param = v.str();
    const size_t eq = param.find('=');
    if (eq == std::string::npos) members->user_params.emplace_back(param, "");
    else members->user_params.emplace_back(param.substr(0, eq), param.substr(eq + 1));
  }
  return Status::Ok();
}

Status Connection::ReadPage(uint32_t page, std::string* text) {
  text->clear();
  if (com::HRESULT hr = client_.page().ReadPage(id_, page, text); hr != com::S_OK) {
    text->clear();
    return ReadFailure(hr, "Reading a page");
  }
  return Status::Ok();
}

Status Connection::WriteDocument(const Document& document) {
  IKVRRecord& record = client_.record();
  // Create, SetContents, each AddMember and WriteRecord must run in this order, and the first
  // failure stops the sequence.
  if (com::HRESULT hr = record.Create(id_, document.object_name, 0); hr != com::S_OK)
    return Failed(hr, "Creating a record");
  if (com::HRESULT hr = record.SetContents(id_, document.contents, 0); hr != com::S_OK)
    return Failed(hr, "Setting the record's text");
  for (const auto& [name, value] : document.members) {
    if (com::HRESULT hr = record.AddMember(id_, name, &value, 0); hr != com::S_OK)
      return Failed(hr, "Adding member " + name);
  }
  if (com::HRESULT hr = client_.flat().WriteRecord(id_, 0); hr != com::S_OK)
    return Failed(hr, "Writing a record");
  return Status::Ok();
}

Status Connection::StoreFile(const std::string& name, uint32_t block_flags, std::span<const uint8_t> bytes) {
  // The block size must fit the 32-bit size field in the header.
  if (bytes.size() > 0xFFFFFFFFu - stored::kBlockHeaderSize)
    return Status(com::E_INVALIDARG, "The file is too large to store: " + name);
  std::vector<uint8_t> block(stored::kBlockHeaderSize + bytes.size());
  // The size field counts the header too, so 10 bytes are stored with size kBlockHeaderSize + 10.
  // Both words are copied in host byte order.
  const uint32_t header[2] = {block_flags, static_cast<uint32_t>(block.size())};
  std::memcpy(block.data(), header, sizeof header);
  if (!bytes.empty()) std::memcpy(block.data() + stored::kBlockHeaderSize, bytes.data(), bytes.size());
  if (com::HRESULT hr = client_.flat().AddDataFile(id_, name, com::Variant::UI1Array(std::move(block)));
      hr != com::S_OK)
    return Failed(hr, "Storing " + name);
  return Status::Ok();
}

Status Connection::MakeFolder(const std::string& name) {
  // An empty Variant in place of a byte array makes a folder rather than a file.
  if (com::HRESULT hr = client_.flat().AddDataFile(id_, name, com::Variant()); hr != com::S_OK)
    return Failed(hr, "Making folder " + name);
  return Status::Ok();
}

Status Connection::FetchFile(const std::string& name, std::vector<uint8_t>* block) {
  return FetchStoredFile(client_.flat(), id_, name, block);
}

Status Connection::FetchFileBytes(const std::string& name, std::vector<uint8_t>* bytes) {
  if (Status s = FetchFile(name, bytes); !s.ok()) return s;
  // Only the header is dropped, leaving the stored bytes.
  bytes->erase(bytes->begin(), bytes->begin() + stored::kBlockHeaderSize);
  return Status::Ok();
}

Status Connection::DeleteFile(const std::string& name) {
  if (com::HRESULT hr = client_.flat().DeleteDataFile(id_, name, 0); hr != com::S_OK)
    return Failed(hr, "Deleting " + name);
  return Status::Ok();
}

Status Connection::ListFolder(const std::string& folder, std::vector<StoredEntry>* entries) {
  entries->clear();
  std::string name = folder.empty() ? std::string(stored::kListing) : folder;
  // An empty folder name uses kListing; other names get a trailing '/' unless they end in '/' or
  // '\\', so "docs" becomes "docs/".
  if (name != stored::kListing && name.back() != '/' && name.back() != '\\') name += '/';
  std::vector<uint8_t> block;
  if (Status s = FetchFile(name, &block); !s.ok()) return s;
  uint32_t flags = 0;
  // The first header word holds the block flags, and only a listing block is parsed.
  std::memcpy(&flags, block.data(), sizeof flags);
  if (flags != stored::kBlockListing) return Status(kFailed, name + " is not a folder");
  *entries = ParseListing(std::string_view(reinterpret_cast<const char*>(block.data()) +
                                               stored::kBlockHeaderSize,
                                           block.size() - stored::kBlockHeaderSize));
  return Status::Ok();
}

}  // namespace qelix::engine
