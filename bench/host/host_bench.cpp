// host_bench: figures of the engine host, printed.
//
//   1. round trip of a small engine call (GetDWValue) through the host:
//      p50/p99 in microseconds, calls/s from one client and from four;
//   2. AddDataFile / GetDataFile of a 50 MB stored file, MB/s;
//   3. the document server serving a 100 KB stored file to wrk with 32
//      connections, beside nginx serving the same file from disk on
//      loopback, in alternating rounds: requests/s, p99 latency, server CPU
//      time per request and the ratios. Our server answers one request per
//      connection, so nginx runs twice: as wrk uses it (keep-alive) and
//      with "Connection: close" (one request per connection, like ours).
//   4. CPU used by the host and by a client while the client stays
//      connected and makes no call (it should be about nothing).
//
//   host_bench [--calls] [--host PATH]
//     --calls      only figures 1 and 4 (quick, for comparing builds)
//     --host PATH  the engine host program to start (default: the one
//                  built beside this benchmark)
// CPU times are read from /proc for this process (the clients) and for
// the servers, since the machine may be shared and wall time alone says
// little. Runs in a temporary QELIX_HOME with its own runtime folder and
// ports; stops everything it starts. Needs wrk and nginx for part 3.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/cpu_time.h"
#include "common/com/activation.h"
#include "qelix/engine/kvr.h"
#include "common/com/kvr_remote.h"
#include "common/com/remote.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "qelix/engine/handshake.h"
#include "engine/http/access_token.h"

namespace {

using namespace qelix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLatencyCalls = 20000;
constexpr double kThroughputSeconds = 2.0;
constexpr size_t kLargeFile = 50u << 20;
constexpr size_t kServedFile = 100u << 10;
constexpr int kWrkSeconds = 3;
constexpr int kWrkRounds = 3;
constexpr int kWrkConnections = 32;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using bench::CpuSeconds;

pid_t HostPid() { return com::testing::ServerPid(CLSID_KVRFlat); }

// A client of its own (not shared with other threads of this process).
std::shared_ptr<IKVRFlat> OwnClient() {
  const int fd = com::ConnectUnixSocket(com::ServerSocketPath(CLSID_KVRFlat));
  if (fd < 0) return nullptr;
  auto link = com::Link::Client(fd);
  std::shared_ptr<com::IUnknown> object;
  if (link->CreateObject(CLSID_KVRFlat, &object) != 0) return nullptr;
  return com::QueryInterface<IKVRFlat>(object);
}

uint32_t Connect(IKVRFlat& flat, const std::string& name) {
  const base::Credentials c = base::MakeCredentials();
  uint32_t id = 0;
  flat.Connect(c.login, c.password, name, 0, &id);
  return id;
}

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// CPU used by the host and this process over a few seconds in which a
// connected client makes no call.
void IdleFigures(const std::string& db, pid_t host) {
  constexpr int kIdleSeconds = 3;
  auto flat = OwnClient();
  const uint32_t id = Connect(*flat, db);
  uint32_t value = 0;
  for (int i = 0; i < 1000; ++i) flat->GetDWValue(id, 5, &value);
  const double ownCpu = CpuSeconds(getpid()), hostCpu = CpuSeconds(host);
  sleep(kIdleSeconds);
  std::printf("idle connected client, %d s: host CPU %.1f%%, client CPU %.1f%%\n", kIdleSeconds,
              (CpuSeconds(host) - hostCpu) * 100 / kIdleSeconds,
              (CpuSeconds(getpid()) - ownCpu) * 100 / kIdleSeconds);
  flat->Disconnect(id);
}

void CallFigures(const std::string& db, pid_t host) {
  auto flat = OwnClient();
  const uint32_t id = Connect(*flat, db);
  std::vector<double> us;
  us.reserve(kLatencyCalls);
  uint32_t value = 0;
  const double ownCpu = CpuSeconds(getpid()), hostCpu = CpuSeconds(host);
  for (int i = 0; i < kLatencyCalls; ++i) {
    const auto t0 = Clock::now();
    flat->GetDWValue(id, 5, &value);
    us.push_back(Seconds(Clock::now() - t0) * 1e6);
  }
  const double clientUs = (CpuSeconds(getpid()) - ownCpu) * 1e6 / kLatencyCalls;
  const double hostUs = (CpuSeconds(host) - hostCpu) * 1e6 / kLatencyCalls;
  double mean = 0;
  for (double u : us) mean += u / kLatencyCalls;
  std::sort(us.begin(), us.end());
  std::printf("round trip GetDWValue: p50 %.1f us, p99 %.1f us, mean %.1f us; "
              "CPU per call: client %.1f us, host %.1f us\n",
              us[us.size() / 2], us[us.size() * 99 / 100], mean, clientUs, hostUs);

  for (int clients : {1, 4}) {
    std::atomic<long> calls{0};
    const double ownCpu = CpuSeconds(getpid()), hostCpu = CpuSeconds(host);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        auto own = OwnClient();
        const uint32_t ownId = Connect(*own, db);
        uint32_t v = 0;
        long n = 0;
        const auto end = Clock::now() + std::chrono::duration<double>(kThroughputSeconds);
        while (Clock::now() < end) {
          own->GetDWValue(ownId, 5, &v);
          ++n;
        }
        calls += n;
        own->Disconnect(ownId);
      });
    }
    for (auto& t : threads) t.join();
    std::printf("calls/s from %d client%s: %.0f (CPU per call: clients %.1f us, host %.1f us)\n",
                clients, clients > 1 ? "s" : "", calls / kThroughputSeconds,
                (CpuSeconds(getpid()) - ownCpu) * 1e6 / calls.load(),
                (CpuSeconds(host) - hostCpu) * 1e6 / calls.load());
  }
  flat->Disconnect(id);
}

std::vector<uint8_t> Block(size_t body) {
  std::vector<uint8_t> block(8 + body);
  const uint32_t flags = 2, total = static_cast<uint32_t>(block.size());
  std::memcpy(block.data(), &flags, 4);
  std::memcpy(block.data() + 4, &total, 4);
  for (size_t i = 8; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  return block;
}

void LargeFileFigures(IKVRFlat& flat, uint32_t id) {
  const Variant data = Variant::UI1Array(Block(kLargeFile));
  auto t0 = Clock::now();
  flat.AddDataFile(id, std::string("large/file.pdf"), data);
  const double put = Seconds(Clock::now() - t0);
  Variant back;
  t0 = Clock::now();
  flat.GetDataFile(id, std::string("large/file.pdf"), &back);
  const double get = Seconds(Clock::now() - t0);
  const double mb = kLargeFile / 1048576.0;
  std::printf("AddDataFile 50 MB: %.0f MB/s; GetDataFile 50 MB: %.0f MB/s%s\n", mb / put, mb / get,
              back.byte_count() == data.byte_count() ? "" : " (MISMATCH)");
}

struct WrkResult {
  double requests = 0;
  std::string p99 = "?";
  long errors = 0;
};

// The value of the document server's cookie, from the reply to one request
// made with a token ("" when the server does not answer).
std::string ServerCookie(uint16_t port, const std::string& database, const std::string& file) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request =
        "GET /" + database + "/" + http::MakeTokenNow(file) + "/" + file + " HTTP/1.0\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  const size_t at = reply.find("Set-Cookie: QELIX=");
  if (at == std::string::npos) return "";
  return reply.substr(at + 18, reply.find(';', at + 18) - (at + 18));
}

WrkResult RunWrk(const std::string& url, const std::string& header) {
  std::string command = "wrk -t2 -c" + std::to_string(kWrkConnections) + " -d" +
                        std::to_string(kWrkSeconds) + "s --latency ";
  if (!header.empty()) command += "-H '" + header + "' ";
  command += url + " 2>&1";
  WrkResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::string out;
  char buf[4096];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
    r.requests = std::stod(m[1]);
  if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+\w+))"))) r.p99 = m[1];
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))")))
    r.errors += std::stol(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))")))
    r.errors += std::stol(m[1]) + std::stol(m[3]) + std::stol(m[4]);
  return r;
}

void HttpFigures(IKVRFlat& flat, uint32_t id, uint16_t port, pid_t host, const fs::path& root) {
  const std::vector<uint8_t> block = Block(kServedFile);
  flat.AddDataFile(id, std::string("served/file.jpg"), Variant::UI1Array(block));
  fs::create_directories(root / "www");
  std::ofstream(root / "www" / "file.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(block.data()) + 8, kServedFile);

  // One nginx process (no workers), so its CPU time is that of one pid.
  const uint16_t nginxPort = FreePort();
  const fs::path conf = root / "nginx.conf";
  std::ofstream(conf) << "daemon off;\nmaster_process off;\npid " << (root / "nginx.pid").string()
                      << ";\nerror_log " << (root / "nginx.err").string()
                      << ";\nevents { worker_connections 256; }\nhttp {\n access_log off;\n"
                      << " client_body_temp_path " << root.string() << ";\n"
                      << " server { listen 127.0.0.1:" << nginxPort << "; root "
                      << (root / "www").string() << "; }\n}\n";
  const pid_t nginx = fork();
  if (nginx == 0) {
    execlp("nginx", "nginx", "-c", conf.c_str(), "-p", root.c_str(), nullptr);
    _exit(127);
  }
  usleep(300000);

  // Alternating rounds, so both servers see the same load from elsewhere.
  // Pictures with the cookie need no token, so wrk can repeat one URL.
  const std::string oursUrl = "http://127.0.0.1:" + std::to_string(port) + "/Bench/x/served/file.jpg";
  const std::string peerUrl = "http://127.0.0.1:" + std::to_string(nginxPort) + "/file.jpg";
  struct Server {
    const char* name;
    std::string url, header;
    pid_t pid;
    double requests = 0;
  };
  const std::string cookie = "Cookie: QELIX=" + ServerCookie(port, "Bench", "served/file.jpg");
  Server servers[] = {{"document server", oursUrl, cookie, host},
                      {"nginx keep-alive", peerUrl, "", nginx},
                      {"nginx close", peerUrl, "Connection: close", nginx}};
  std::printf("100 KB file, %d connections, %d s per run:\n", kWrkConnections, kWrkSeconds);
  for (int round = 1; round <= kWrkRounds; ++round) {
    for (Server& server : servers) {
      const double cpu = CpuSeconds(server.pid);
      const WrkResult r = RunWrk(server.url, server.header);
      const double used = CpuSeconds(server.pid) - cpu;
      std::printf("  round %d, %-16s %6.0f requests/s, p99 %s, failures %ld, CPU %.0f us/request\n",
                  round, server.name, r.requests, r.p99.c_str(), r.errors,
                  r.requests > 0 ? used * 1e6 / (r.requests * kWrkSeconds) : 0);
      server.requests += r.requests;
    }
  }
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  for (int i : {1, 2})
    if (servers[i].requests > 0)
      std::printf("document server / %s: %.2f\n", servers[i].name,
                  servers[0].requests / servers[i].requests);
}

}  // namespace

int main(int argc, char** argv) {
  bool callsOnly = false;
  std::string hostProgram = TORVANED_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--calls") {
      callsOnly = true;
    } else if (arg == "--host" && i + 1 < argc) {
      hostProgram = argv[++i];
    } else {
      std::fprintf(stderr, "usage: host_bench [--calls] [--host PATH]\n");
      return 2;
    }
  }
  const fs::path root = fs::path("/tmp") / ("qxbench." + std::to_string(getpid()));
  fs::create_directories(root / "home");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  setenv("QELIX_HOME", (root / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  const uint16_t port = FreePort();
  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR", "HttpPort",
                     registry::Value::Dword(port));
  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds",
                     registry::Value::Dword(1));
  com::RegisterLocalServer(CLSID_KVRFlat, hostProgram);
  com::RegisterKVRRemoting();
  com::UseLocalServer(CLSID_KVRFlat);

  int status = 0;
  {
    std::shared_ptr<IKVRFlat> flat;
    if (com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_LOCAL_SERVER, &flat) != 0) {
      std::fprintf(stderr, "host_bench: the host did not start\n");
      return 1;
    }
    const base::Credentials c = base::MakeCredentials();
    uint32_t id = 0;
    if (flat->CreateNew(c.login, c.password, (root / "home" / "Bench.kvr").string(),
                        std::string("Bench"), 0, &id) != 0) {
      std::fprintf(stderr, "host_bench: cannot create the database\n");
      status = 1;
    } else {
      const pid_t host = HostPid();
      CallFigures("Bench", host);
      IdleFigures("Bench", host);
      if (!callsOnly) {
        LargeFileFigures(*flat, id);
        HttpFigures(*flat, id, port, host, root);
      }
      flat->Disconnect(id);
    }
  }
  // The host exits when idle; give it the time before the folder goes.
  sleep(3);
  fs::remove_all(root);
  return status;
}
