/*
 * Client holds a remote engine object (IKVRFlat) and the record, search, page and vocabulary
 * interfaces queried from it. ConnectHost registers remoting, activates the engine as a local
 * server and hands the object to FromObject, which succeeds only if all five interfaces are
 * present. Open and Create authenticate with newly made handshake credentials and return a
 * Connection bound to the connection id the engine assigns. Catalogue, RecordBases and the by-name
 * value readers work without an open connection, or by opening short-lived ones.
 */
#include "qelix/engine/client.h"

#include <cstdio>

#include "common/com/activation.h"
#include "common/com/kvr_remote.h"
#include "common/text/text.h"
#include "qelix/engine/handshake.h"

namespace qelix::engine {

namespace {

// At most this many databases share one connection.
constexpr size_t kMaxConnectionDatabases = 16;
// Catalogue entries are read until the engine says there are no more, or this many.
constexpr uint32_t kMaxCatalogue = 4096;

// Access denied gets a fixed message without the names or the code; every other failure shows
// both.
Status OpenFailure(com::HRESULT hr, const std::string& names) {
  if (hr == com::E_ACCESSDENIED)
    return Status(hr, "Can't open database! You have not enough access rights.");
  return Status(hr, "Can't open database! " + names + ": error " + HexCode(hr));
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  // Names are separated by ';', e.g. {"a", "b"} becomes "a;b", and the engine receives that as a
  // single name.
  for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
  return joined;
}

}  // namespace

Status Client::ConnectHost(std::unique_ptr<Client>* client) {
  com::RegisterKVRRemoting();
  std::shared_ptr<com::IUnknown> object;
  std::string why;
  // why may carry activation detail, which is appended to the failure message when it is not
  // empty.
  const com::HRESULT hr = com::CreateLocalServerObject(CLSID_KVRFlat, &object, &why);
  std::shared_ptr<IKVRFlat> flat = com::QueryInterface<IKVRFlat>(object);
  // Activation can succeed on an object that lacks IKVRFlat; hr is then S_OK, so E_NOINTERFACE is
  // reported instead.
  if (hr != com::S_OK || !flat)
    return Status(hr == com::S_OK ? com::E_NOINTERFACE : hr,
                  "Can't run server or get connection to remote serever! Error " + HexCode(hr) +
                      (why.empty() ? "" : ": " + why));
  // Proxies made later through CreateInstance reach the same host.
  com::UseLocalServer(CLSID_KVRFlat);
  return FromObject(std::move(flat), client);
}

Status Client::FromObject(std::shared_ptr<IKVRFlat> flat, std::unique_ptr<Client>* client) {
  std::unique_ptr<Client> made(new Client());
  made->flat_ = std::move(flat);
  if (!made->flat_) return Status(com::E_POINTER, "Can't run server or get connection to remote serever!");
  made->record_ = com::QueryInterface<IKVRRecord>(made->flat_);
  made->search_ = com::QueryInterface<IKVRSearch>(made->flat_);
  made->page_ = com::QueryInterface<IKVRPage>(made->flat_);
  made->voc_ = com::QueryInterface<IKVRVoc>(made->flat_);
  // On any failure *client is left untouched and the partly built Client is destroyed.
  if (!made->record_ || !made->search_ || !made->page_ || !made->voc_)
    return Status(com::E_NOINTERFACE, "Can't fully connect to database!");
  *client = std::move(made);
  return Status::Ok();
}

Status Client::Catalogue(std::vector<std::string>* names) {
  names->clear();
  // Indices are asked for in turn, and the first result other than S_OK ends the list. Access
  // denied is the exception: it returns an error, and the names read so far stay in *names.
  for (uint32_t n = 0; n < kMaxCatalogue; ++n) {
    std::string name;
    const com::HRESULT hr = flat_->EnumDataBases(n, &name);
    if (hr == com::E_ACCESSDENIED) return Status(hr, "You have not enough access rights.");
    if (hr != com::S_OK) break;
    names->push_back(std::move(name));
  }
  return Status::Ok();
}

Status Client::Open(const std::vector<std::string>& names, std::unique_ptr<Connection>* connection) {
  if (names.empty()) return Status(kFailed, "No database named.");
  // The limit is checked on the count of names, before they are joined into one string.
  if (names.size() > kMaxConnectionDatabases)
    return Status(com::E_INVALIDARG, "At most 16 databases can be opened together.");
  return Open(Joined(names), connection);
}

Status Client::Open(const std::string& name, std::unique_ptr<Connection>* connection) {
  // New credentials are made for every connect; the handshake test shows a token is refused 2001
  // ms after its tick.
  const base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  const com::HRESULT hr = flat_->Connect(c.login, c.password, name, 0, &id);
  if (hr != com::S_OK) return OpenFailure(hr, name);
  *connection = std::make_unique<Connection>(*this, id);
  return Status::Ok();
}

Status Client::Create(const std::string& path, const std::string& name,
                      std::unique_ptr<Connection>* connection) {
  const base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  const com::HRESULT hr = flat_->CreateNew(c.login, c.password, path, name, 0, &id);
  if (hr != com::S_OK) return Status(hr, "Can't create new database!");
  *connection = std::make_unique<Connection>(*this, id);
  return Status::Ok();
}

Status Client::RecordBases(const std::vector<std::string>& names, std::vector<uint32_t>* bases) {
  bases->clear();
  uint32_t base = 0;
  // Each entry is the sum of the record counts of the databases before it. For example, a, b and c
  // with 10 and 20 records give 0, 10, 30. The last database is never opened because nothing
  // follows it. Each temporary Connection disconnects when the loop iteration ends.
  for (size_t i = 0; i < names.size(); ++i) {
    bases->push_back(base);
    if (i + 1 == names.size()) break;
    std::unique_ptr<Connection> one;
    if (Status s = Open(names[i], &one); !s.ok()) return s;
    uint32_t records = 0;
    if (Status s = one->RecordCount(&records); !s.ok()) return s;
    base += records;
  }
  return Status::Ok();
}

Status Client::ValueByName(const std::string& database, const std::string& name, com::Variant* value) {
  *value = com::Variant();
  const com::HRESULT hr = flat_->GetValueByName(database, name, value);
  // Every failure is reported as an unknown database, whatever the code.
  if (hr != com::S_OK) return Status(hr, "Unknown Database: " + database + ".");
  return Status::Ok();
}

uint32_t Client::DWValueByName(const std::string& database, uint32_t code) {
  uint32_t value = 0;
  // A failed call returns 0, which cannot be told apart from a stored 0.
  if (flat_->GetDWValueByName(database, code, &value) != com::S_OK) return 0;
  return value;
}

}  // namespace qelix::engine
