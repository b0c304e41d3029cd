/*
 * Fetches one document over a non-blocking socket. HttpGet connects through Connect and sends the
 * request with SendAll, then runs one receive loop. Bytes go into a header buffer until the blank
 * line appears, ParseReplyHead reads status, type and length, and the rest goes straight into the
 * result's body. Every wait uses the smaller of the idle limit and the time left before one
 * deadline shared by connect, send and receive.
 */
#include "viewer/core/http_fetch.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qelix::viewer {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadPiece = 64 * 1024;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// A stated length is trusted to size the body at once only up to this;
// beyond it the body grows as bytes arrive.
constexpr uint64_t kPresizeCap = 64ull << 20;

// Marks the result failed and frees the body, keeping status, type and error, so a caller never
// holds a partial document.
FetchResult Failed(FetchResult result) {
  result.ok = false;
  result.body.clear();
  result.body.shrink_to_fit();
  return result;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Drops blanks and tabs from both ends, and a carriage return from the end only.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Closes its descriptor on scope exit, so every early return in HttpGet closes the connection. A
// negative descriptor is left alone.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Never negative, and capped at 2^30 to fit poll's int timeout. Zero makes poll return at once.
int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// Waits for `events` on `fd` for at most `ms`; false on time-out or error.
bool WaitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, ms);
    // An interrupted wait restarts with the full `ms`.
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// A connected non-blocking socket to host:port, or -1.
int Connect(const std::string& host, uint16_t port, Clock::time_point deadline,
            std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    *error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  int connected = -1;
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    // Non-blocking from the start, so connect usually gives EINPROGRESS and the outcome is read
    // from SO_ERROR once the socket turns writable. Each failed address sets `error`, and the next
    // address is tried.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = fd;
      break;
    }
    int soError = errno;
    if (soError == EINPROGRESS && WaitFor(fd, POLLOUT, RemainingMs(deadline))) {
      socklen_t len = sizeof soError;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
      if (soError == 0) {
        connected = fd;
        break;
      }
    }
    *error = "cannot connect to " + host + ":" + service + ": " + std::strerror(soError);
    close(fd);
  }
  freeaddrinfo(found);
  return connected;
}

bool SendAll(int fd, std::string_view data, Clock::time_point deadline, std::string* error) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. A partial send
    // loops for the rest.
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, RemainingMs(deadline))) {
        *error = "the server does not take the request";
        return false;
      }
    } else {
      *error = std::string("cannot send the request: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

// Resets `out`, reads the status from the first line, then scans later lines for Content-type and
// Content-length. Lines without a colon and other headers are skipped. A repeated header keeps its
// last value.
bool ParseReplyHead(std::string_view head, ReplyHead* out) {
  *out = ReplyHead{};
  const size_t lineEnd = std::min(head.find("\r\n"), head.size());
  const std::string_view statusLine = head.substr(0, lineEnd);
  // "%s %d": a word, blanks, a number.
  const size_t blank = statusLine.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view code = Trim(statusLine.substr(blank + 1));
  if (code.empty() || !std::isdigit(static_cast<unsigned char>(code[0]))) return false;
  int status = 0;
  // At most four digits are read: "HTTP/1.0 200 OK" gives 200, and a code of 123456 gives 1234.
  for (size_t i = 0; i < code.size() && std::isdigit(static_cast<unsigned char>(code[i])) && i < 4; ++i)
    status = status * 10 + (code[i] - '0');
  out->status = status;

  size_t pos = lineEnd;
  while (pos < head.size()) {
    // Steps past the "\r\n" ending the previous line. The last line has none, since `head` stops
    // before the blank line.
    pos += 2;
    const size_t end = std::min(head.find("\r\n", pos), head.size());
    const std::string_view line = head.substr(pos, end - pos);
    pos = end;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Content-type")) {
      // The type ends at the first ';', blank or tab: "Text/HTML; charset=x" becomes "text/html".
      const std::string_view type = value.substr(0, value.find_first_of("; \t"));
      out->content_type.clear();
      for (char c : type) out->content_type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (EqualsIgnoringCase(name, "Content-length")) {
      // Nineteen digits stay below 10^19, within uint64_t, so the sum cannot wrap.
      if (value.empty() || value.size() > 19) return false;
      uint64_t length = 0;
      for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        length = length * 10 + static_cast<uint64_t>(c - '0');
      }
      out->has_length = true;
      out->length = length;
    }
  }
  return true;
}

FetchResult HttpGet(const std::string& host, uint16_t port, std::string_view hostHeader,
                    std::string_view target, const FetchLimits& limits) {
  FetchResult result;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.total_ms);
  Socket socket(Connect(host, port, deadline, &result.error));
  if (socket.fd() < 0) return result;
  std::string request = "GET ";
  request.append(target);
  request += " HTTP/1.0\r\nHost: ";
  request.append(hostHeader);
  request += "\r\nAccept: */*\r\nConnection: Keep-Alive\r\n\r\n";
  if (!SendAll(socket.fd(), request, deadline, &result.error)) return result;

  // The header is gathered in `head_bytes`; once its end is seen, the body
  // is read straight into `body`: sized at once to a stated length up to
  // kPresizeCap, else grown piece by piece as bytes arrive.
  std::string head_bytes;
  bool have_head = false;
  ReplyHead head;
  std::vector<uint8_t>& body = result.body;
  size_t filled = 0;  // body bytes received; body.size() may be more
  for (;;) {
    // Stops once a stated length has arrived, without waiting for the server to close the
    // kept-alive connection.
    if (have_head && head.has_length && filled >= head.length) break;
    const int wait = std::min<int>(static_cast<int>(limits.idle_ms), RemainingMs(deadline));
    if (!WaitFor(socket.fd(), POLLIN, wait)) {
      result.error = RemainingMs(deadline) == 0 ? "the server did not finish in time"
                                                : "the server stopped sending";
      return Failed(std::move(result));
    }
    ssize_t n = 0;
    if (!have_head) {
      // Never read past what a header may hold.
      const size_t old = head_bytes.size();
      // With 65000 header bytes held, only 540 more are asked for, so the buffer never passes
      // kMaxHeaderBytes plus the blank line.
      const size_t room = std::min(kReadPiece, kMaxHeaderBytes + kHeaderEnd.size() - old);
      head_bytes.resize(old + room);
      n = recv(socket.fd(), head_bytes.data() + old, room, 0);
      head_bytes.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    } else {
      // Never read past what the reply may hold.
      const uint64_t limit = head.has_length ? head.length : limits.max_body + 1;
      const size_t room = static_cast<size_t>(std::min<uint64_t>(kReadPiece, limit - filled));
      if (body.size() < filled + room) body.resize(filled + room);
      n = recv(socket.fd(), body.data() + filled, room, 0);
      if (n > 0) filled += static_cast<size_t>(n);
    }
    if (n < 0) {
      // EAGAIN after poll reported data only leads to another wait.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      result.error = std::string("cannot read the reply: ") + std::strerror(errno);
      return Failed(std::move(result));
    }
    // Without a stated length, the close marks the body's end.
    if (n == 0) break;  // the server closed the connection
    if (!have_head) {
      const size_t old = head_bytes.size() - static_cast<size_t>(n);
      // The search starts three bytes back, so a blank line split across two reads is still found.
      const size_t at = head_bytes.find(kHeaderEnd, old >= 3 ? old - 3 : 0);
      if (at == std::string::npos) {
        if (head_bytes.size() >= kMaxHeaderBytes + kHeaderEnd.size()) {
          result.error = "the reply header is too long";
          return Failed(std::move(result));
        }
        continue;
      }
      if (!ParseReplyHead(std::string_view(head_bytes).substr(0, at), &head)) {
        result.error = "the reply header cannot be read";
        return Failed(std::move(result));
      }
      have_head = true;
      if (head.has_length && head.length > limits.max_body) {
        result.error = "the reply is longer than any document";
        return Failed(std::move(result));
      }
      // A stated length up to 64 MB sizes the body once. A larger one grows as it arrives.
      if (head.has_length && head.length <= kPresizeCap) body.resize(static_cast<size_t>(head.length));
      // What came with the header is the body's start.
      const size_t body_start = at + kHeaderEnd.size();
      size_t count = head_bytes.size() - body_start;
      // Bytes past a stated length that came with the header are not copied.
      if (head.has_length) count = static_cast<size_t>(std::min<uint64_t>(count, head.length));
      if (body.size() < count) body.resize(count);
      if (count > 0) std::memcpy(body.data(), head_bytes.data() + body_start, count);
      filled = count;
    }
    // Only an unstated length can run past max_body here: a stated one was refused above, and
    // reads stop at it.
    if (!head.has_length && filled > limits.max_body) {
      result.error = "the reply is longer than any document";
      return Failed(std::move(result));
    }
  }
  // Trims the unused tail to the bytes actually received.
  body.resize(filled);
  if (!have_head) {
    result.error = "the reply has no header end";
    return Failed(std::move(result));
  }
  result.status = head.status;
  result.content_type = head.content_type;
  // A server that closed early leaves a short body, which fails even with a good status.
  if (head.has_length && filled < head.length) {
    result.error = "the reply ended after " + std::to_string(filled) + " of " +
                   std::to_string(head.length) + " bytes";
    return Failed(std::move(result));
  }
  // For 3xx and above, status and type stay in the result, and the error names the status.
  if (head.status >= 300) {
    result.error = "the server answered " + std::to_string(head.status);
    return Failed(std::move(result));
  }
  result.ok = true;
  return result;
}

}  // namespace qelix::viewer
