/*
 * Starts and reaches the server process that creates a class's objects. The registry gives the
 * program and whether it is single-use; CreateLocalServerObject turns the class id into a socket
 * path in the private runtime folder, made unique per creation for single-use servers, then loops:
 * reuse a cached Link or connect, ask it to create the object, start the detached server once when
 * nothing answers, and poll until kStartTimeoutMs. Shared links live in a process-wide cache keyed
 * by socket path and guarded by a mutex.
 */
#include "common/com/activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/com/remote.h"
#include "common/registry/registry.h"

namespace qelix::com {

namespace {

using Clock = std::chrono::steady_clock;

std::string ClassKey(const Guid& clsid) { return kClassesKey + clsid.ToString(); }

// Starts `program` detached (its own session, no inherited descriptors but
// /dev/null on 0-2), so the server outlives the client and is nobody's
// zombie.
bool StartServer(const std::string& program, const std::string& socket) {
  // Checking for an executable first makes a missing program fail at once instead of after the
  // whole start timeout.
  if (access(program.c_str(), X_OK) != 0) return false;
  std::vector<std::string> args = {program, "--embedding", "--socket", socket};
  std::vector<char*> argv;
  // argv points into `args`, which stays alive through fork and execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(null);
    return false;
  }
  if (child == 0) {
    // The first child leads a new session and forks again, then exits at once, so the grandchild
    // that runs the server is not this process's child and the waitpid below returns quickly.
    setsid();
    if (fork() != 0) _exit(0);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // dup2 copies lose O_CLOEXEC, so descriptors 0-2 survive execv; every descriptor from 3 up,
    // the original /dev/null one included, is closed.
    close_range(3, ~0u, 0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(null);
  int status = 0;
  // Reaps the intermediate child, retrying when a signal interrupts the wait; true means the
  // launch began, not that the program runs, and a failing execv shows only as a server that never
  // answers.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

struct LinkCache {
  std::mutex mutex;
  // Weak pointers: the cache keeps no link alive, and an expired or closed link counts as absent
  // until NewLink replaces its entry.
  std::map<std::string, std::weak_ptr<Link>> links;
};

LinkCache& Links() {
  static LinkCache cache;
  return cache;
}

std::shared_ptr<Link> CachedLink(const std::string& path) {
  LinkCache& c = Links();
  std::lock_guard lock(c.mutex);
  auto it = c.links.find(path);
  if (it == c.links.end()) return nullptr;
  auto link = it->second.lock();
  return link && !link->closed() ? link : nullptr;
}

std::shared_ptr<Link> NewLink(const std::string& path, int fd) {
  auto link = Link::Client(fd);
  LinkCache& c = Links();
  std::lock_guard lock(c.mutex);
  // Replaces any entry under the path, stale or not.
  c.links[path] = link;
  return link;
}

// Numbers single-use socket paths so that concurrent creations in one process never share one.
std::atomic<uint32_t> g_single_use_counter{0};

}  // namespace

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = xdg && *xdg ? std::string(xdg) + "/qelix"
                                   : "/tmp/qelix-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st{};
  // lstat does not follow a symlink, so a link put in the folder's place fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return "";
  return folder;
}

std::string ServerSocketPath(const Guid& clsid) {
  std::string folder = RuntimeFolder();
  return folder.empty() ? "" : folder + "/" + clsid.ToString() + ".sock";
}

int RegisterLocalServer(const Guid& clsid, const std::string& program, bool singleUse) {
  return registry::Update(registry::Hive::kLocalMachine, [&](registry::HiveData& data) {
    // Both values go into the same update of the class key, and the result of registry::Update is
    // returned as it is.
    data.Set(ClassKey(clsid), "LocalServer", registry::Value::String(program));
    data.Set(ClassKey(clsid), "SingleUse", registry::Value::Dword(singleUse ? 1 : 0));
    return true;
  });
}

int ConnectUnixSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path plus its terminating zero must fit sun_path; the memcpy copies that zero too.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

HRESULT CreateLocalServerObject(const Guid& clsid, std::shared_ptr<IUnknown>* object,
                                std::string* error) {
  auto fail = [&](HRESULT hr, const std::string& why) {
    if (error) *error = why;
    return hr;
  };
  if (!object) return E_POINTER;
  // Cleared first, so the caller finds no object after any failure.
  object->reset();
  auto program = registry::GetString(registry::Hive::kLocalMachine, ClassKey(clsid), "LocalServer");
  if (!program || program->empty())
    return fail(REGDB_E_CLASSNOTREG, "no server program is registered for " + clsid.ToString());
  const bool singleUse =
      registry::GetDword(registry::Hive::kLocalMachine, ClassKey(clsid), "SingleUse").value_or(0) == 1;
  std::string path = ServerSocketPath(clsid);
  if (path.empty()) return fail(CO_E_SERVER_EXEC_FAILURE, "no private runtime folder for sockets");
  if (singleUse) {
    // Drops the 5 characters of .sock and adds the process id and counter: {clsid}.sock becomes
    // {clsid}-4242-1.sock for the first single-use creation in process 4242.
    path = path.substr(0, path.size() - 5) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++g_single_use_counter) + ".sock";
  }

  bool started = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  // Each pass tries a link, starts the server once if none answered, then sleeps 20 ms; a 5000 ms
  // deadline allows about 250 passes.
  for (;;) {
    std::shared_ptr<Link> link = singleUse ? nullptr : CachedLink(path);
    // A single-use path is new, so it is connected to only after its server was started.
    if (!link && (!singleUse || started)) {
      const int fd = ConnectUnixSocket(path);
      // A single-use server serves this one object: its link is not shared.
      if (fd >= 0) link = singleUse ? Link::Client(fd) : NewLink(path, fd);
    }
    // Any result other than RPC_E_DISCONNECTED, success or failure, is returned as it is.
    if (link) {
      HRESULT hr = link->CreateObject(clsid, object);
      // A server that was just shutting down drops the request; try again.
      if (hr != RPC_E_DISCONNECTED) return hr;
    }
    if (!started) {
      if (!StartServer(*program, path))
        return fail(CO_E_SERVER_EXEC_FAILURE, "cannot start the server program " + *program);
      started = true;
    }
    if (Clock::now() >= deadline)
      return fail(CO_E_SERVER_EXEC_FAILURE, "the server " + *program + " did not answer on " +
                                                path + " within " +
                                                std::to_string(kStartTimeoutMs / 1000) + " s");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void UseLocalServer(const Guid& clsid) {
  // The factory ignores the context and passes no error string, so the reason for a failure is
  // dropped.
  RegisterClassFactory(clsid, CLSCTX_LOCAL_SERVER,
                       [clsid](std::shared_ptr<ComponentContext>, std::shared_ptr<IUnknown>* object) {
                         return CreateLocalServerObject(clsid, object);
                       });
}

}  // namespace qelix::com
