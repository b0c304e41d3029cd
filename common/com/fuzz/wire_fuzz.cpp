// Feeds arbitrary bytes through the remoting wire as a peer would send
// them: the frame reader takes whole messages off a socket, and each
// message is read as a call, reply or release, its values read as the
// slot number's bits choose (strings, optional strings, numbers, variants
// with arrays), until the reader reports the first failure.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/com/wire.h"

namespace {

// Stays below the socket's buffer, so the whole input is written before
// the reader starts.
constexpr size_t kMostInput = 100000;

void ReadValues(qelix::com::WireReader& in, uint32_t choice) {
  for (int i = 0; i < 16 && in.ok() && !in.AtEnd(); ++i, choice >>= 2) {
    switch (choice & 3) {
      case 0: in.Str(); break;
      case 1: in.OptStr(); break;
      case 2: in.U32(); break;
      default: in.Var(); break;
    }
  }
}

void ReadMessage(const std::vector<uint8_t>& message) {
  qelix::com::WireReader in(message);
  switch (in.U8()) {
    case qelix::com::kCall: {
      in.U32();
      in.U32();
      in.Id();
      ReadValues(in, in.U16() * 0x9E3779B1u);
      break;
    }
    case qelix::com::kReply: {
      in.U32();
      const uint32_t result = in.U32();
      if (in.Present()) ReadValues(in, result);
      break;
    }
    case qelix::com::kRelease:
      in.U32();
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMostInput) return 0;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
  const int buffer = 4 * static_cast<int>(kMostInput);
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = write(ends[1], data + sent, size - sent);
    if (n <= 0) __builtin_trap();
    sent += static_cast<size_t>(n);
  }
  shutdown(ends[1], SHUT_WR);
  qelix::com::MessageReader reader(ends[0]);
  std::vector<uint8_t> message;
  while (reader.Read(&message) == qelix::com::ReadStatus::kOk) ReadMessage(message);
  close(ends[0]);
  close(ends[1]);
  return 0;
}
