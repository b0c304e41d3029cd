/*
 * Encodes and decodes remoting messages and moves them across a socket in frames. WireWriter
 * appends little-endian values to owned bytes and records byte arrays of 64 KiB or more by
 * reference at their offset. SendMessage walks those pieces in order, cuts them into frames and
 * sends them with gathered sendmsg calls. MessageReader joins frames into a whole message through
 * one buffer. WireReader then decodes the message, turning any short or bad field into a lasting
 * failure and zero values.
 */
#include "common/com/wire.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qelix::com {

namespace {

// Arrays at least this long are sent from the caller's memory.
constexpr size_t kReferenceAbove = 64 * 1024;

// Byte i supplies bits 8*i upward, so bytes 34 12 load as 0x1234 whatever the host's byte order.
template <class T>
T LoadLe(const uint8_t* p) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return v;
}

// Repeats sendmsg until every vector is out. After a partial send it drops the vectors fully sent
// and moves into the one cut short: lengths 5 and 100 with 50 bytes sent leave the second starting
// 45 bytes in, with 55 left. The caller's array is edited in place.
bool WriteAll(int fd, iovec* iov, int count) {
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(n);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

// Checks a frame header; false when no reader may accept it.
bool FrameHeaderValid(uint32_t length, uint8_t flags, size_t sofar) {
  // Only flag values 0 and 1 are known; sofar is what earlier frames of the message added, so the
  // running total stays within kMaxMessage.
  return length <= kMaxFramePayload && flags <= 1 && sofar + length <= kMaxMessage;
}

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t got = recv(fd, p, n, 0);
    // A return of 0 means the peer closed before n bytes came.
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

template <class T>
void WireWriter::Le(T v) {
  uint8_t le[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) le[i] = static_cast<uint8_t>(v >> (8 * i));
  bytes_.insert(bytes_.end(), le, le + sizeof(T));
}
void WireWriter::U16(uint16_t v) { Le(v); }
void WireWriter::U32(uint32_t v) { Le(v); }
void WireWriter::U64(uint64_t v) { Le(v); }

void WireWriter::Bytes(const void* data, size_t n) {
  // Large arrays are not copied: the offset in bytes_ where they belong and a view of the caller's
  // memory are recorded, and that memory must stay valid until sending (Keep can hold its owner).
  if (n >= kReferenceAbove) {
    external_.push_back({bytes_.size(), {static_cast<const uint8_t*>(data), n}});
    external_bytes_ += n;
    return;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

void WireWriter::Str(std::string_view s) {
  // The length prefix is always owned; a string of 64 KiB or more is then itself referenced.
  U32(static_cast<uint32_t>(s.size()));
  Bytes(s.data(), s.size());
}

void WireWriter::OptStr(const BStr& s) {
  U8(s ? 1 : 0);
  if (s) Str(*s);
}

// Writes 4 + 2 + 2 + 8 = 16 bytes, the interface id size of the layout.
void WireWriter::Id(const Guid& g) {
  U32(g.data1);
  U16(g.data2);
  U16(g.data3);
  Bytes(g.data4.data(), g.data4.size());
}

void WireWriter::Var(const Variant& v) {
  // The type tag is written for every variant; a type outside this switch gets no value bytes, and
  // WireReader::Var refuses its tag.
  U16(v.type());
  switch (v.type()) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I2:
      U16(static_cast<uint16_t>(v.i2()));
      break;
    case VT_I4:
      U32(static_cast<uint32_t>(v.i4()));
      break;
    case VT_UI4:
      U32(v.ui4());
      break;
    // Floats travel as their bit pattern, copied with memcpy so no conversion alters them.
    case VT_R4: {
      float f = v.r4();
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      U32(bits);
      break;
    }
    case VT_R8: {
      double d = v.r8();
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      U64(bits);
      break;
    }
    case VT_BOOL:
      U8(v.boolean() ? 1 : 0);
      break;
    case VT_BSTR:
      Str(v.str());
      break;
    case VT_ARRAY | VT_I1:
    case VT_ARRAY | VT_UI1:
      U32(static_cast<uint32_t>(v.byte_count()));
      Bytes(v.bytes(), v.byte_count());
      break;
    case VT_ARRAY | VT_I4:
      U32(static_cast<uint32_t>(v.i4_array().size()));
      for (int32_t x : v.i4_array()) U32(static_cast<uint32_t>(x));
      break;
    case VT_ARRAY | VT_UI4:
      U32(static_cast<uint32_t>(v.ui4_array().size()));
      for (uint32_t x : v.ui4_array()) U32(x);
      break;
  }
}

// `at` indexes the owned bytes, which equals the message offset only while no referenced array
// lies before it; at() throws std::out_of_range past the end.
void WireWriter::PatchU32(size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

const uint8_t* WireReader::Take(size_t n) {
  // Comparing with the bytes left instead of pos_ + n cannot overflow, since pos_ never passes the
  // size. After one failure every later Take returns nullptr.
  if (!ok_ || data_.size() - pos_ < n) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* p = data_.data() + pos_;
  pos_ += n;
  return p;
}

uint8_t WireReader::U8() {
  const uint8_t* p = Take(1);
  // A failed read gives 0, so callers can decode a whole structure and check ok() once.
  return p ? *p : 0;
}
uint16_t WireReader::U16() {
  const uint8_t* p = Take(2);
  return p ? LoadLe<uint16_t>(p) : 0;
}
uint32_t WireReader::U32() {
  const uint8_t* p = Take(4);
  return p ? LoadLe<uint32_t>(p) : 0;
}
uint64_t WireReader::U64() {
  const uint8_t* p = Take(8);
  return p ? LoadLe<uint64_t>(p) : 0;
}

std::string WireReader::Str() {
  uint32_t n = U32();
  const uint8_t* p = Take(n);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

bool WireReader::Present() {
  uint8_t flag = U8();
  if (flag > 1) ok_ = false;
  return ok_ && flag == 1;
}

BStr WireReader::OptStr() {
  if (!Present()) return std::nullopt;
  return Str();
}

Guid WireReader::Id() {
  Guid g;
  g.data1 = U32();
  g.data2 = U16();
  g.data3 = U16();
  if (const uint8_t* p = Take(8)) std::memcpy(g.data4.data(), p, 8);
  return g;
}

Variant WireReader::Var() {
  const uint16_t type = U16();
  // Checks an array count against the bytes left before anything is allocated, dividing so n *
  // element cannot overflow: a count of 0xFFFFFFFF with 10 bytes left and 4-byte elements fails
  // since 10 / 4 = 2, giving an empty array.
  auto count = [&](size_t element) -> size_t {
    uint32_t n = U32();
    if (!ok_ || (data_.size() - pos_) / element < n) {
      ok_ = false;
      return 0;
    }
    return n;
  };
  switch (type) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::Null();
    case VT_I2:
      return Variant::I2(static_cast<int16_t>(U16()));
    case VT_I4:
      return Variant::I4(static_cast<int32_t>(U32()));
    case VT_UI4:
      return Variant::UI4(U32());
    case VT_R4: {
      uint32_t bits = U32();
      float f;
      std::memcpy(&f, &bits, 4);
      return Variant::R4(f);
    }
    case VT_R8: {
      uint64_t bits = U64();
      double d;
      std::memcpy(&d, &bits, 8);
      return Variant::R8(d);
    }
    case VT_BOOL: {
      uint8_t b = U8();
      if (b > 1) ok_ = false;
      return Variant::Bool(b == 1);
    }
    case VT_BSTR:
      return Variant::String(Str());
    case VT_ARRAY | VT_I1: {
      size_t n = count(1);
      const uint8_t* p = Take(n);
      return p ? Variant::I1Array(std::vector<int8_t>(p, p + n)) : Variant();
    }
    case VT_ARRAY | VT_UI1: {
      size_t n = count(1);
      const uint8_t* p = Take(n);
      return p ? Variant::UI1Array(std::vector<uint8_t>(p, p + n)) : Variant();
    }
    case VT_ARRAY | VT_I4: {
      std::vector<int32_t> v(count(4));
      for (int32_t& x : v) x = static_cast<int32_t>(U32());
      return Variant::I4Array(std::move(v));
    }
    case VT_ARRAY | VT_UI4: {
      std::vector<uint32_t> v(count(4));
      for (uint32_t& x : v) x = U32();
      return Variant::UI4Array(std::move(v));
    }
    default:
      ok_ = false;
      return Variant();
  }
}

namespace {

// Gathers the pieces of a message for sendmsg, sending whenever its array
// is full; the caller flushes at the end of each frame.
class IovecBatch {
 public:
  explicit IovecBatch(int fd) : fd_(fd) {}
  // Empty pieces are skipped; a full array is sent before the new piece is added, keeping the
  // pieces in order.
  bool Add(const void* p, size_t n) {
    if (n == 0) return true;
    if (count_ == kMax && !Flush()) return false;
    iov_[count_++] = {const_cast<void*>(p), n};
    return true;
  }
  bool Flush() {
    const bool ok = WriteAll(fd_, iov_, count_);
    // The count is reset even after a failure, since WriteAll has edited the entries.
    count_ = 0;
    return ok;
  }

 private:
  static constexpr int kMax = 32;
  const int fd_;
  iovec iov_[kMax];
  int count_ = 0;
};

}  // namespace

bool SendMessage(int fd, const WireWriter& message) {
  IovecBatch batch(fd);
  uint8_t header[kFrameHeaderSize];
  size_t unframed = message.size();  // payload bytes not yet given a frame
  size_t frameLeft = 0;              // payload bytes the current frame still takes
  auto startFrame = [&] {
    const size_t frame = std::min(unframed, kMaxFramePayload);
    unframed -= frame;
    for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(frame >> (8 * i));
    header[4] = unframed == 0 ? 1 : 0;
    frameLeft = frame;
    return batch.Add(header, sizeof header);
  };
  // An empty message still goes out as one empty last frame.
  if (unframed == 0) return startFrame() && batch.Flush();
  bool ok = true;
  message.ForEachPiece([&](const uint8_t* p, size_t n) {
    while (ok && n > 0) {
      if (frameLeft == 0) ok = startFrame();
      const size_t take = std::min(n, frameLeft);
      ok = ok && batch.Add(p, take);
      p += take;
      n -= take;
      frameLeft -= take;
      // Flushing at each frame's end is required because header is one buffer that the next
      // startFrame overwrites while the batch still points at it.
      if (ok && frameLeft == 0) ok = batch.Flush();
    }
  });
  return ok;
}

bool MessageReader::Fill(size_t need) {
  if (end_ - begin_ >= need) return true;
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  // Moves the unread bytes to the front so that any need up to kBufferSize fits after them.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  wait_.Begin();
  while (end_ < need) {
    // Asks for all the free space, not just `need`, so bytes of later messages land in the buffer
    // too; wait_ supplies the flags and hears of each arrival and miss.
    const ssize_t got = recv(fd_, buffer_.data() + end_, buffer_.size() - end_, wait_.RecvFlags());
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      wait_.Got();
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_.Missed();
      continue;
    }
    wait_.End();
    return false;
  }
  return true;
}

ReadStatus MessageReader::Read(std::vector<uint8_t>* message) {
  // Frames are appended until one carries flag bit 0; on failure the message holds only part of
  // one.
  message->clear();
  for (;;) {
    if (!Fill(kFrameHeaderSize)) return ReadStatus::kClosed;
    const uint32_t length = LoadLe<uint32_t>(buffer_.data() + begin_);
    const uint8_t flags = buffer_[begin_ + 4];
    if (!FrameHeaderValid(length, flags, message->size())) return ReadStatus::kMalformed;
    begin_ += kFrameHeaderSize;
    const size_t at = message->size();
    message->resize(at + length);
    uint8_t* to = message->data() + at;
    const size_t buffered = std::min<size_t>(length, end_ - begin_);
    if (buffered > 0) std::memcpy(to, buffer_.data() + begin_, buffered);  // `to` is null for an empty first frame
    begin_ += buffered;
    const size_t rest = length - buffered;
    // A large remainder bypasses the buffer: length 100 000 with 1 000 bytes buffered leaves 99
    // 000, at least 32 768, so ReadAll receives it in place. A smaller one always fits Fill, being
    // under half the buffer.
    if (rest >= kBufferSize / 2) {
      if (!ReadAll(fd_, to + buffered, rest)) return ReadStatus::kClosed;
    } else if (rest > 0) {
      if (!Fill(rest)) return ReadStatus::kClosed;
      std::memcpy(to + buffered, buffer_.data() + begin_, rest);
      begin_ += rest;
    }
    if (flags & 1) return message->empty() ? ReadStatus::kMalformed : ReadStatus::kOk;
  }
}

bool MessageReader::HasMessage() const {
  // Walks buffered frame headers without consuming them; sofar mirrors the size check Read makes.
  size_t at = begin_, sofar = 0;
  for (;;) {
    if (end_ - at < kFrameHeaderSize) return false;
    const uint32_t length = LoadLe<uint32_t>(buffer_.data() + at);
    const uint8_t flags = buffer_[at + 4];
    // A header Read would refuse counts as ready, since Read answers it without waiting.
    if (!FrameHeaderValid(length, flags, sofar)) return true;
    if (end_ - at - kFrameHeaderSize < length) return false;
    at += kFrameHeaderSize + length;
    sofar += length;
    if (flags & 1) return true;
  }
}

}  // namespace qelix::com
