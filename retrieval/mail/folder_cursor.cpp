/*
 * Walks mail folders, either one mbox file or a Maildir directory, a message at a time, and reads
 * listed messages back later. OpenFolder checks the folder and returns a cursor; each Next fills a
 * StoredMessage (header, body size, envelope time, deletion flag) and a MessageLocation, and
 * CurrentBytes then gives the bytes of the message Next last returned, when the cursor still has
 * them. ReadStoredMessage reopens a location on its own, refusing it when size or header hash no
 * longer match. Both paths pass the bytes through PrepareStoredMessage before MIME parsing.
 */
#include "retrieval/mail/folder_cursor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "retrieval/mail/header_fields.h"
#include "retrieval/mail/mail_log.h"
#include "retrieval/mail/mbox_format.h"
#include "retrieval/mail/read_window.h"

namespace qelix::mail {
namespace {

// Next asks for one byte more than this, so a "From " line with no break within that many bytes is
// known to be too long.
constexpr size_t kMaxFromLine = 4096;
constexpr size_t kSearchBytes = 256 * 1024;
constexpr size_t kHeaderChunk = 16 * 1024;  // first look for a header's end

// Owns one descriptor and closes it when destroyed; copying is deleted, and move assignment swaps,
// so the descriptor replaced is closed when the moved-from temporary dies.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(Fd&& other) {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int OpenForReading(const std::string& path) {
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer; callers then reject anything that
  // fstat does not report as a regular file.
  return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// What a stored message needs before MIME parsing: a header that ended
// without an empty line gets one, so that the parser finds the body where
// the listing did; an mbox message loses the empty line that belongs to the
// next "From " line, and its quoting.
void PrepareStoredMessage(const MessageLocation& location, std::string* bytes) {
  // headerLength counts from the start of the stored bytes, which for mbox is just past the "From
  // " line.
  const std::string_view rest = std::string_view(*bytes).substr(location.headerLength);
  if (!rest.starts_with("\n") && !rest.starts_with("\r\n")) bytes->insert(location.headerLength, "\n");
  if (location.mbox) {
    // Only one line break is dropped: a trailing "\r\n\r\n" becomes "\r\n", and "\n\n" becomes
    // "\n".
    if (bytes->ends_with("\r\n\r\n")) bytes->resize(bytes->size() - 2);
    else if (bytes->ends_with("\n\n")) bytes->pop_back();
    UnquoteFromLines(bytes, location.headerLength);
  }
}

class MboxCursor : public FolderCursor {
 public:
  MboxCursor(std::string path, int fd) : path_(std::move(path)), fd_(fd), window_(fd) {}

  bool Next(StoredMessage* message, MessageLocation* location) override {
    while (true) {
      const std::string_view v = window_.At(position_, kMaxFromLine + 1);
      if (v.empty()) return Finish();
      const size_t lineEnd = v.find('\n');
      if (lineEnd == std::string_view::npos) {
        // A view shorter than the request with no line break means the file ends inside this line.
        if (v.size() <= kMaxFromLine) return Finish();  // nothing after the last "From " line
        Skip(position_, "its \"From \" line is too long");
        // NextMessage starts one byte before its argument, so the search covers the bytes from
        // position_ on without matching the current "From " line, whose preceding line break lies
        // before position_.
        position_ = NextMessage(position_ + 1);
        continue;
      }
      const std::optional<int64_t> envelope = EnvelopeTime(v.substr(0, lineEnd));
      const uint64_t start = position_;
      const uint64_t headerStart = position_ + lineEnd + 1;
      std::string_view h;
      HeaderEnd end;
      // Most headers are a few kilobytes: look further only when needed.
      for (size_t want = kHeaderChunk;; want = std::min(want * 4, kMaxHeaderBytes + 2)) {
        h = window_.At(headerStart, want);
        end = FindHeaderEnd(h);
        if (end.kind != HeaderEnd::kNeedMore || h.size() < want) break;
      }
      uint64_t bodyStart = headerStart;
      bool skip = false;
      if (end.kind == HeaderEnd::kFound) {
        message->header.assign(h.substr(0, end.length));
        bodyStart += end.bodyStart;
      } else if (end.kind == HeaderEnd::kNeedMore) {
        message->header.assign(h);
        bodyStart += h.size();
        LogMail("Mail folder " + path_ + ": the message at byte " + std::to_string(start) +
                " ends inside its header; the header is cut there");
      } else {
        skip = true;
        Skip(start, "its header is longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
      }
      // A skipped message still moves position_ past itself, so the walk goes on with the next
      // message.
      position_ = NextMessage(bodyStart);
      if (skip) continue;
      message->bodyBytes = position_ - bodyStart;
      message->envelopeTime = envelope;
      message->markedDeleted = false;
      *location = {path_, true, headerStart, message->header.size(), position_ - headerStart,
                   HeaderHash(message->header)};
      current_ = *location;
      return true;
    }
  }

  bool CurrentBytes(std::string* bytes) override {
    const std::optional<std::string_view> held = window_.Held(current_.offset, current_.length);
    // Held gives bytes only while the window still holds this range; otherwise CurrentBytes
    // returns false.
    if (!held || current_.length == 0) return false;
    bytes->assign(*held);
    PrepareStoredMessage(current_, bytes);
    return true;
  }

 private:
  // The offset of the next message's "From " line at or after the line
  // break before `from`, or the file's end.
  uint64_t NextMessage(uint64_t from) {
    uint64_t p = from > 0 ? from - 1 : 0;
    while (true) {
      const std::string_view v = window_.At(p, kSearchBytes);
      // Fewer than six bytes cannot hold "\nFrom ", so the file ends at p plus what is left.
      if (v.size() < 6) return p + v.size();
      const void* hit = memmem(v.data(), v.size(), "\nFrom ", 6);
      if (hit == nullptr) {
        // Stepping back five bytes lets a "\nFrom " split across two windows be found in the next
        // one.
        p += v.size() - 5;
        continue;
      }
      const uint64_t line = p + static_cast<uint64_t>(static_cast<const char*>(hit) - v.data()) + 1;
      std::string_view text = window_.At(line, kMaxFromLine);
      text = text.substr(0, std::min(text.find('\n'), kMaxFromLine));
      if (StartsMessage(text)) return line;
      // A "From " line that StartsMessage rejects stays part of the body; searching resumes at its
      // 'F', past the line break just matched.
      p = line;
    }
  }

  void Skip(uint64_t at, const std::string& why) {
    LogMail("Mail folder " + path_ + ": the message at byte " + std::to_string(at) + " is skipped: " + why);
  }

  bool Finish() {
    // A read error is logged once per cursor, however often Next is called after it.
    if (window_.failed() && !reported_) {
      reported_ = true;
      LogMail("Mail folder " + path_ + ": a read error ends the folder at byte " +
              std::to_string(position_));
    }
    return false;
  }

  std::string path_;
  Fd fd_;
  ReadWindow window_;
  uint64_t position_ = 0;
  MessageLocation current_;
  bool reported_ = false;
};

// Maildir file names: "UNIQUE:2,FLAGS"; the unique part starts with the
// delivery time in seconds.
std::string_view Flags(std::string_view name) {
  const size_t info = name.rfind(":2,");
  // For "123456789.a:2,ST" the flags are "ST"; a name without ":2," has none.
  return info == std::string_view::npos ? std::string_view() : name.substr(info + 3);
}

std::optional<int64_t> TimeFromName(std::string_view name) {
  int64_t seconds = 0;
  size_t digits = 0;
  while (digits < name.size() && digits < 12 && name[digits] >= '0' && name[digits] <= '9') {
    seconds = seconds * 10 + (name[digits++] - '0');
  }
  // At least nine of at most twelve leading digits followed by '.' are required: "123456789.a"
  // gives 123456789, while "12345.a" gives nothing.
  if (digits < 9 || digits >= name.size() || name[digits] != '.') return std::nullopt;
  return seconds;
}

class MaildirCursor : public FolderCursor {
 public:
  explicit MaildirCursor(std::vector<std::string> files) : files_(std::move(files)) {}

  bool Next(StoredMessage* message, MessageLocation* location) override {
    while (next_ < files_.size()) {
      // A file that cannot be read is logged and passed over, and the loop moves to the next one.
      const std::string& file = files_[next_++];
      if (Read(file, message, location)) {
        current_ = *location;
        return true;
      }
    }
    return false;
  }

  // A small message file was read whole while its header was looked for.
  bool CurrentBytes(std::string* bytes) override {
    if (!whole_) return false;
    *bytes = read_;
    PrepareStoredMessage(current_, bytes);
    return true;
  }

 private:
  bool Read(const std::string& file, StoredMessage* message, MessageLocation* location) {
    whole_ = false;
    Fd fd(OpenForReading(file));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      LogMail("Mail message " + file + " is skipped: " + std::strerror(fd.get() < 0 ? errno : EINVAL));
      return false;
    }
    std::string& bytes = read_;
    bytes.clear();
    HeaderEnd end;
    while (true) {
      const size_t have = bytes.size();
      bytes.resize(have + kHeaderChunk);
      const ssize_t n = pread(fd.get(), bytes.data() + have, kHeaderChunk, static_cast<off_t>(have));
      // The string is cut back to the bytes actually read; a failed read adds none.
      bytes.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        LogMail("Mail message " + file + " is skipped: " + std::strerror(errno));
        return false;
      }
      end = FindHeaderEnd(bytes);
      // Reading stops at the header's end or at the file's end, where pread returns 0.
      if (end.kind != HeaderEnd::kNeedMore || n == 0) break;
    }
    if (end.kind == HeaderEnd::kTooLong) {
      LogMail("Mail message " + file + " is skipped: its header is longer than " +
              std::to_string(kMaxHeaderBytes) + " bytes");
      return false;
    }
    // A file that ends inside its header is taken whole as the header with no body.
    if (end.kind == HeaderEnd::kNeedMore) end = {HeaderEnd::kFound, bytes.size(), bytes.size()};
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    message->header.assign(bytes, 0, end.length);
    // The guard keeps the body size at 0 if the file is shorter than where the body would start.
    message->bodyBytes = size > end.bodyStart ? size - end.bodyStart : 0;
    const std::string_view name = std::string_view(file).substr(file.rfind('/') + 1);
    message->envelopeTime = TimeFromName(name);
    if (!message->envelopeTime) message->envelopeTime = static_cast<int64_t>(st.st_mtime);
    // A 'T' among the flags marks the message as deleted.
    message->markedDeleted = Flags(name).find('T') != std::string_view::npos;
    *location = {file, false, 0, end.length, size, HeaderHash(message->header)};
    // CurrentBytes can serve the message only when the chunks read cover the file's whole size.
    whole_ = bytes.size() == size;
    return true;
  }

  std::vector<std::string> files_;
  size_t next_ = 0;
  MessageLocation current_;
  std::string read_;  // what was read of the current file
  bool whole_ = false;
};

// The message files of a Maildir (new and cur), in name order.
bool ListMaildir(const std::string& dir, std::vector<std::string>* files, std::string* error) {
  std::vector<std::pair<std::string, std::string>> named;  // name, path
  bool any = false;
  for (const char* sub : {"/new", "/cur"}) {
    DIR* d = opendir((dir + sub).c_str());
    if (d == nullptr) {
      // A missing subfolder is silent, while other open errors are recorded and the other
      // subfolder is still listed.
      if (errno != ENOENT) *error = std::strerror(errno);
      continue;
    }
    any = true;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      named.emplace_back(e->d_name, dir + sub + "/" + e->d_name);
    }
    closedir(d);
  }
  if (!any) {
    if (error->empty()) *error = "no cur or new folder";
    return false;
  }
  // Sorting by name, then path, makes the order independent of readdir and mixes new and cur.
  std::sort(named.begin(), named.end());
  for (auto& [name, path] : named) files->push_back(std::move(path));
  return true;
}

// A Maildir message whose flags changed since it was listed has another
// name: the same unique part with other flags, in cur or new.
std::string Renamed(const std::string& file) {
  const size_t slash = file.rfind('/');
  // top is the slash before the subfolder, so the text before it is the Maildir's own directory.
  const size_t top = slash == std::string::npos ? std::string::npos : file.rfind('/', slash - 1);
  if (top == std::string::npos) return {};
  const std::string name = file.substr(slash + 1);
  const std::string unique = name.substr(0, name.find(':'));
  for (const char* sub : {"/cur/", "/new/"}) {
    const std::string dir = file.substr(0, top) + sub;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    std::string found;
    while (dirent* e = readdir(d)) {
      const std::string_view other = e->d_name;
      // The unique part must end the name or be followed by ':', so "abc" does not match
      // "abcd:2,S".
      if (other.starts_with(unique) && (other.size() == unique.size() || other[unique.size()] == ':')) {
        found = dir + e->d_name;
        break;
      }
    }
    closedir(d);
    if (!found.empty()) return found;
  }
  return {};
}

bool ReadAt(int fd, uint64_t offset, uint64_t length, std::string* bytes) {
  bytes->resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file ended before the requested length, which counts as failure.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The hash lets ReadStoredMessage tell whether the bytes at a location still hold the header seen
// when listing.
uint64_t HeaderHash(std::string_view header) { return std::hash<std::string_view>{}(header); }

std::unique_ptr<FolderCursor> OpenFolder(const MailFolder& folder, std::string* error) {
  error->clear();
  if (folder.format == FolderFormat::kMaildir) {
    std::vector<std::string> files;
    if (!ListMaildir(folder.location, &files, error)) return nullptr;
    return std::make_unique<MaildirCursor>(std::move(files));
  }
  // Any other format yields no cursor and leaves the error empty.
  if (folder.format != FolderFormat::kMbox) return nullptr;
  const int fd = OpenForReading(folder.location);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = std::strerror(fd < 0 ? errno : EINVAL);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  char start[5] = {};
  // An empty file is accepted as an mbox with no messages; any other must begin with "From ".
  if (st.st_size > 0 && (pread(fd, start, sizeof start, 0) != 5 || std::string_view(start, 5) != "From ")) {
    *error = "not an mbox file";
    close(fd);
    return nullptr;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<MboxCursor>(folder.location, fd);
}

bool ReadStoredMessage(const MessageLocation& location, std::string* bytes) {
  Fd fd(OpenForReading(location.file));
  if (fd.get() < 0 && !location.mbox) {
    const std::string renamed = Renamed(location.file);
    // Only Maildir files are looked up again under a new name; an mbox location has no such
    // fallback.
    if (!renamed.empty()) fd = Fd(OpenForReading(renamed));
  }
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A Maildir file is read whole and must not have changed its size; an
  // mbox message must still lie inside its file.
  if (location.mbox ? location.offset + location.length > size : size != location.length) return false;
  if (location.headerLength > location.length) return false;
  if (!ReadAt(fd.get(), location.offset, location.length, bytes)) return false;
  // A changed header hash means another message now sits at this location, so its bytes are
  // refused.
  if (HeaderHash(std::string_view(*bytes).substr(0, location.headerLength)) != location.headerHash) return false;
  PrepareStoredMessage(location, bytes);
  return true;
}

}  // namespace qelix::mail
