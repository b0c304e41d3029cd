// The remoting wire format: how calls, replies and events cross a socket.
//
// A message is sent as one or more frames. A frame is a 4-byte
// little-endian payload length, a flags byte (bit 0: last frame of the
// message) and at most kMaxFramePayload payload bytes. The payloads of a
// message's frames, joined, are the message; a message may be up to
// kMaxMessage bytes, so large byte arrays stream through in frame-sized
// pieces and the receiver's memory grows only with the bytes that arrived.
//
// Message layout (all integers little-endian):
//   kind u8 = kCall:    call id u32 (0: one-way, no reply), object id u32,
//                       interface id 16 bytes, slot u16, arguments
//   kind u8 = kReply:   call id u32, result i32, out values present u8,
//                       out values
//   kind u8 = kRelease: object id u32
// Values: u32/i32 as 4 bytes; strings as length u32 + bytes; an absent
// string or pointer as a 0 byte, a present one as 1 then the value;
// variants as type u16 then the value (arrays: count u32 + elements).
//
// WireWriter builds a message without copying large byte arrays (it keeps
// references to them until the message is sent); WireReader checks every
// read against the bytes present and remembers the first failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/com/bstr.h"
#include "common/com/guid.h"
#include "common/com/read_wait.h"
#include "common/com/variant.h"

namespace qelix::com {

inline constexpr size_t kMaxFramePayload = 1u << 20;
// Large enough for the largest stored file (just under 200 000 000 bytes)
// with its call around it; every byte of it has to arrive first.
inline constexpr size_t kMaxMessage = 256u << 20;
inline constexpr size_t kFrameHeaderSize = 5;

enum MessageKind : uint8_t { kCall = 1, kReply = 2, kRelease = 3 };

class WireWriter {
 public:
  // Room for a typical call or reply, so that small messages are built in
  // one allocation.
  WireWriter() { bytes_.reserve(kInitialCapacity); }
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Bytes(const void* data, size_t n);
  void Str(std::string_view s);
  void OptStr(const BStr& s);
  void Id(const Guid& g);
  void Var(const Variant& v);

  // Keeps `owner` alive as long as the writer, for arrays referenced from
  // storage that would otherwise go before the message is sent.
  void Keep(std::shared_ptr<const void> owner) { kept_.push_back(std::move(owner)); }

  // Overwrites bytes written earlier (a header field known only later).
  void PatchU8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void PatchU32(size_t at, uint32_t v);

  // Total message length.
  size_t size() const { return bytes_.size() + external_bytes_; }
  // Whether the message refers to arrays outside the writer.
  bool references() const { return !external_.empty(); }
  // Calls f(const uint8_t*, size_t) for the message's pieces in order
  // (owned bytes and referenced arrays).
  template <class F>
  void ForEachPiece(F&& f) const {
    size_t from = 0;
    for (const External& e : external_) {
      if (e.at > from) f(bytes_.data() + from, e.at - from);
      f(e.data.data(), e.data.size());
      from = e.at;
    }
    if (bytes_.size() > from) f(bytes_.data() + from, bytes_.size() - from);
  }

 private:
  static constexpr size_t kInitialCapacity = 256;
  // Appends v little-endian.
  template <class T>
  void Le(T v);
  // A large array inserted by reference at offset `at` of bytes_.
  struct External {
    size_t at;
    std::span<const uint8_t> data;
  };
  std::vector<uint8_t> bytes_;
  std::vector<External> external_;
  size_t external_bytes_ = 0;
  std::vector<std::shared_ptr<const void>> kept_;
};

class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> data) : data_(data) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  std::string Str();
  BStr OptStr();
  Guid Id();
  Variant Var();
  // A presence byte: true for 1, false for 0, a failure otherwise.
  bool Present();

  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && pos_ == data_.size(); }
  void Fail() { ok_ = false; }

 private:
  const uint8_t* Take(size_t n);
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Sends the message in frames. False when the socket fails (the peer is
// gone); the caller serialises senders of one socket.
bool SendMessage(int fd, const WireWriter& message);

enum class ReadStatus { kOk, kClosed, kMalformed };

// Reads whole messages through a buffer: a small message costs one recv,
// and whatever else already arrived waits in the buffer. Large payloads go
// straight into the message. It waits for bytes that have not arrived as
// ReadWait says. One reader at a time. Read answers kClosed when the peer
// closed or the socket failed, kMalformed for a bad frame header or an
// oversized message.
class MessageReader {
 public:
  explicit MessageReader(int fd) : fd_(fd) {}
  ReadStatus Read(std::vector<uint8_t>* message);
  // True when Read would not wait for the socket: a whole message (or a
  // frame header it refuses) is buffered.
  bool HasMessage() const;

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  // Buffers at least `need` bytes (need <= kBufferSize); false when the
  // socket ends first.
  bool Fill(size_t need);

  const int fd_;
  ReadWait wait_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;
};

}  // namespace qelix::com
