// qelix-stress: a client of the engine host for the kill matrix and the
// load test (kill_matrix.py, load.sh beside it). Not installed.
//
//   qelix-stress write NAME PATH COUNT   appends records "stress/N.txt" with
//       a text made from N until the database holds COUNT, saving after every
//       tenth; prints "saved N" (N records are on disk) after each save
//   qelix-stress verify NAME [SAVED]     checks that the database holds at
//       least SAVED records and that every record written by `write` has its
//       own name and text length; prints "ok N" or each problem
//   qelix-stress optimize NAME           OptimizeDataBase, then "optimized"
//   qelix-stress load NAME SECONDS       one load client: searches, page
//       reads, record writes to NAME-w and stored-file reads in a mix, then
//       prints "calls C failed F" (and each failure)
//   qelix-stress http-port PORT          sets the document server's port
//   qelix-stress url NAME FILE           prints a document server URL for a
//       stored file, with a token made now (valid for half a minute)
// Exit status: 0 when everything asked succeeded, 1 otherwise, 2 for usage.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/registry/registry.h"
#include "engine/base/tick.h"
#include "engine/http/access_token.h"
#include "engine/http/document_server.h"
#include "qelix/engine/client.h"

namespace {

using namespace qelix;

constexpr uint32_t kSaveEvery = 10;

std::string FileNameOf(uint32_t n) { return "stress/" + std::to_string(n) + ".txt"; }

// A text that differs for every record and spans a few pages for some.
std::string TextOf(uint32_t n) {
  static const char* const kWords[] = {"river", "stone", "bridge", "harbour", "barrel",
                                       "garden", "ferry", "lantern", "meadow", "tower"};
  std::string text = "record " + std::to_string(n) + ":";
  const uint32_t words = 8 + (n * 37) % 900;
  for (uint32_t i = 0; i < words; ++i) {
    text += ' ';
    text += kWords[(n + i * 7) % 10];
  }
  return text + ".";
}

int Fail(const engine::Status& s, const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, s.message().c_str());
  return 1;
}

int Write(const std::string& name, const std::string& path, uint32_t count) {
  std::unique_ptr<engine::Client> client;
  if (auto s = engine::Client::ConnectHost(&client); !s.ok()) return Fail(s, "connect");
  std::unique_ptr<engine::Connection> db;
  if (auto s = client->Create(path, name, &db); !s.ok()) return Fail(s, "create");
  uint32_t have = 0;
  if (auto s = db->RecordCount(&have); !s.ok()) return Fail(s, "count");
  for (uint32_t n = have; n < count; ++n) {
    engine::Document doc;
    doc.contents = TextOf(n);
    doc.members.push_back({"FileName", com::Variant::String(FileNameOf(n))});
    doc.members.push_back({"Size", com::Variant::I4(static_cast<int32_t>(doc.contents.size()))});
    if (auto s = db->WriteDocument(doc); !s.ok()) return Fail(s, "write");
    if ((n + 1) % kSaveEvery == 0 || n + 1 == count) {
      if (client->flat().SaveDataBase(db->id(), 0) != com::S_OK) {
        std::fprintf(stderr, "save failed\n");
        return 1;
      }
      std::printf("saved %u\n", n + 1);
      std::fflush(stdout);
    }
  }
  return 0;
}

int Verify(const std::string& name, uint32_t saved) {
  std::unique_ptr<engine::Client> client;
  if (auto s = engine::Client::ConnectHost(&client); !s.ok()) return Fail(s, "connect");
  std::unique_ptr<engine::Connection> db;
  if (auto s = client->Open(name, &db); !s.ok()) return Fail(s, "open");
  std::vector<uint32_t> starts;
  if (auto s = db->RecordStarts(&starts); !s.ok()) return Fail(s, "record starts");
  const uint32_t records = static_cast<uint32_t>(starts.size()) - 1;
  int problems = 0;
  if (records < saved) {
    std::printf("holds %u records, %u were saved\n", records, saved);
    ++problems;
  }
  for (uint32_t r = 0; r < records; ++r) {
    engine::RecordMembers members;
    if (auto s = db->ReadMembers(r, &members); !s.ok()) {
      std::printf("record %u: %s\n", r, s.message().c_str());
      ++problems;
    } else if (members.file_name != FileNameOf(r) || members.size != static_cast<int64_t>(TextOf(r).size())) {
      std::printf("record %u: \"%s\" of %lld bytes\n", r, members.file_name.c_str(),
                  static_cast<long long>(members.size));
      ++problems;
    }
  }
  if (problems == 0) std::printf("ok %u\n", records);
  return problems == 0 ? 0 : 1;
}

int Optimize(const std::string& name) {
  std::unique_ptr<engine::Client> client;
  if (auto s = engine::Client::ConnectHost(&client); !s.ok()) return Fail(s, "connect");
  std::unique_ptr<engine::Connection> db;
  if (auto s = client->Open(name, &db); !s.ok()) return Fail(s, "open");
  const com::HRESULT hr = client->flat().OptimizeDataBase(db->id(), 0);
  if (hr != com::S_OK) {
    std::fprintf(stderr, "optimize failed: %s\n", engine::HexCode(hr).c_str());
    return 1;
  }
  std::printf("optimized\n");
  return 0;
}

int Load(const std::string& name, int seconds) {
  std::unique_ptr<engine::Client> client;
  if (auto s = engine::Client::ConnectHost(&client); !s.ok()) return Fail(s, "connect");
  std::unique_ptr<engine::Connection> db, written;
  if (auto s = client->Open(name, &db); !s.ok()) return Fail(s, "open");
  if (auto s = client->Open(name + "-w", &written); !s.ok()) return Fail(s, "open the written database");
  std::vector<engine::StoredEntry> stored;
  if (auto s = db->ListFolder("", &stored); !s.ok()) return Fail(s, "list");
  std::erase_if(stored, [](const engine::StoredEntry& e) { return e.folder; });

  static const char* const kQueries[] = {"river", "stone bridge", "barrel | ferry", "harbour",
                                         "garden lantern", "record", "meadow tower", "река"};
  std::mt19937 random(static_cast<uint32_t>(getpid()));
  uint64_t calls = 0, failed = 0;
  auto note = [&](const engine::Status& s, const char* what) {
    ++calls;
    if (!s.ok()) {
      ++failed;
      std::printf("failed %s: %s\n", what, s.message().c_str());
    }
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const uint32_t pick = random() % 20;
    if (pick < 10) {
      engine::FoundSet found;
      note(db->Search(kQueries[random() % std::size(kQueries)], 0, &found), "search");
      if (found.found_pages > 0 && !found.record_starts.empty()) {
        std::string text;
        const uint32_t page = random() % found.record_starts.back();
        note(db->ReadPage(page, &text), "page");
      }
    } else if (pick < 16) {
      uint32_t pages = 0;
      note(db->RealPageCount(&pages), "page count");
      std::string text;
      if (pages > 0) note(db->ReadPage(random() % pages, &text), "page");
    } else if (pick < 18) {
      engine::Document doc;
      doc.contents = TextOf(static_cast<uint32_t>(random() % 1000));
      doc.members.push_back({"FileName", com::Variant::String("load/" + std::to_string(getpid()) + ".txt")});
      note(written->WriteDocument(doc), "write");
    } else if (!stored.empty()) {
      std::vector<uint8_t> bytes;
      note(db->FetchFileBytes(stored[random() % stored.size()].name, &bytes), "stored file");
    }
  }
  std::printf("calls %llu failed %llu\n", static_cast<unsigned long long>(calls),
              static_cast<unsigned long long>(failed));
  return failed == 0 ? 0 : 1;
}

int HttpPort(uint32_t port) {
  return registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "HttpPort",
                            registry::Value::Dword(port)) == 0 ? 0 : 1;
}

int Url(const std::string& name, const std::string& file) {
  const http::ServerSettings settings = http::LoadServerSettings();
  const std::string token = http::MakeToken(base::TickCount(), file, settings.keys);
  if (token.empty()) return 1;
  std::printf("http://%s:%u/%s/%s/%s\n", settings.address.c_str(), settings.port, name.c_str(),
              token.c_str(), file.c_str());
  return 0;
}

int Usage() {
  std::fputs("usage: qelix-stress write NAME PATH COUNT | verify NAME [SAVED] | optimize NAME |"
             " load NAME SECONDS | http-port PORT | url NAME FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "write") return Write(args[1], args[2], std::stoul(args[3]));
  if ((args.size() == 2 || args.size() == 3) && args[0] == "verify")
    return Verify(args[1], args.size() == 3 ? std::stoul(args[2]) : 0);
  if (args.size() == 2 && args[0] == "optimize") return Optimize(args[1]);
  if (args.size() == 3 && args[0] == "load") return Load(args[1], std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "http-port") return HttpPort(std::stoul(args[1]));
  if (args.size() == 3 && args[0] == "url") return Url(args[1], args[2]);
  return Usage();
}
