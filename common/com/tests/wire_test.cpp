/*
 * Exercises the wire layer at two levels. WireWriter and WireReader must round-trip every Variant
 * kind, optional strings and ids, and the reader must mark itself not ok on truncated or invalid
 * input. SendMessage and MessageReader must carry messages over a socket pair in frames: messages
 * larger than kMaxFramePayload, many referenced arrays, several messages that arrive in one read,
 * a malformed frame header and a closed peer. One test also checks that a reader waiting on a
 * quiet peer uses little CPU.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "common/com/wire.h"

namespace qelix::com {
namespace {

TEST(WireTest, ValuesRoundTrip) {
  const std::vector<Variant> values = {
      Variant(), Variant::Null(), Variant::I2(-7), Variant::I4(-70000), Variant::UI4(0xFFFFFFFF),
      Variant::R4(1.5f), Variant::R8(-2.25), Variant::Bool(true), Variant::String("Привет"),
      Variant::I1Array({-1, 2}), Variant::UI1Array(std::vector<uint8_t>(70000, 0xAB)),
      Variant::I4Array({-5, 6}), Variant::UI4Array({7, 8, 9})};
  WireWriter w;
  for (const Variant& v : values) w.Var(v);
  w.OptStr(std::nullopt);
  w.OptStr(std::string());
  w.Id(MakeGuid("{D978C654-1EA4-4C20-A1DC-AAA8C06DF6EA}"));
  std::vector<uint8_t> bytes;
  // Collecting every piece that ForEachPiece hands out must give exactly w.size() bytes, or the
  // writer's size and its pieces disagree.
  w.ForEachPiece([&](const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); });
  ASSERT_EQ(bytes.size(), w.size());

  WireReader r(bytes);
  for (const Variant& v : values) EXPECT_EQ(r.Var(), v);
  EXPECT_EQ(r.OptStr(), std::nullopt);
  EXPECT_EQ(r.OptStr(), std::string());
  EXPECT_EQ(r.Id(), MakeGuid("{D978C654-1EA4-4C20-A1DC-AAA8C06DF6EA}"));
  // AtEnd after the last value proves that no value wrote bytes its reader left unread.
  EXPECT_TRUE(r.AtEnd());
}

TEST(WireTest, ReaderRefusesWhatIsNotThere) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"string longer than the message", {5, 0, 0, 0, 'a'}},
      {"array count beyond the message", {0x11, 0x20, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"unknown variant type", {0x99, 0x00}},
      {"bool other than 0 or 1", {11, 0, 2}},
      {"truncated number", {3, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    WireReader r(c.bytes);
    // Only the first case begins with 5, and it is read as a plain string; every other case is
    // decoded as a variant.
    if (c.bytes.size() > 1 && c.bytes[0] == 5)
      r.Str();
    else
      r.Var();
    EXPECT_FALSE(r.ok()) << c.what;
  }
  // A presence byte of 2 is neither of the two accepted values, so Present must leave the reader
  // not ok.
  std::vector<uint8_t> presence = {2};
  WireReader r(presence);
  r.Present();
  EXPECT_FALSE(r.ok());
}

TEST(WireTest, MessagesCrossInFramesAndBadFramesAreRefused) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // More than three full payloads plus 17 bytes needs at least four frames, the last one partial.
  std::vector<uint8_t> big(3 * kMaxFramePayload + 17);
  // The i*31 pattern makes bytes that are lost, repeated or reordered across frame boundaries show
  // up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31);
  // Sending on its own thread lets the writer block on a full socket buffer while this thread
  // reads.
  std::thread sender([&] {
    WireWriter w;
    w.U8(kCall);
    w.Bytes(big.data(), big.size());
    EXPECT_TRUE(SendMessage(fds[0], w));
    // A frame that claims more than a frame may hold.
    const uint8_t bad[] = {0xFF, 0xFF, 0xFF, 0x7F, 1};
    EXPECT_EQ(write(fds[0], bad, sizeof bad), 5);
  });
  std::vector<uint8_t> got;
  MessageReader reader(fds[1]);
  ASSERT_EQ(reader.Read(&got), ReadStatus::kOk);
  // The received message is the kCall byte followed by the whole array.
  ASSERT_EQ(got.size(), big.size() + 1);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin() + 1));
  EXPECT_EQ(reader.Read(&got), ReadStatus::kMalformed);
  sender.join();
  close(fds[0]);
  // A fresh reader on the same socket sees kClosed once the sending end has been closed.
  EXPECT_EQ(MessageReader(fds[1]).Read(&got), ReadStatus::kClosed);
  close(fds[1]);
}

// Referenced arrays with small values between them: more pieces per frame
// than one sendmsg takes, and frame ends inside arrays.
TEST(WireTest, ManyReferencedArraysCrossIntact) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::vector<std::vector<uint8_t>> arrays;
  // 40 arrays of 64 KiB + i bytes, each filled with i, so every length and content differs and a
  // misplaced boundary changes the result.
  for (int i = 0; i < 40; ++i) arrays.emplace_back(64 * 1024 + i, static_cast<uint8_t>(i));
  WireWriter w;
  w.U8(kCall);
  for (const auto& a : arrays) {
    // Each array is written as a U32 length then its bytes, which is the layout that r.Str() reads
    // back at the end.
    w.U32(static_cast<uint32_t>(a.size()));
    w.Bytes(a.data(), a.size());
  }
  // The writer must be holding the arrays by reference here, because that is the case this test is
  // meant to reach.
  ASSERT_TRUE(w.references());
  std::thread sender([&] { EXPECT_TRUE(SendMessage(fds[0], w)); });
  MessageReader reader(fds[1]);
  std::vector<uint8_t> got;
  ASSERT_EQ(reader.Read(&got), ReadStatus::kOk);
  sender.join();
  ASSERT_EQ(got.size(), w.size());
  WireReader r(got);
  EXPECT_EQ(r.U8(), kCall);
  for (const auto& a : arrays) EXPECT_EQ(r.Str(), std::string(a.begin(), a.end()));
  EXPECT_TRUE(r.AtEnd());
  close(fds[0]);
  close(fds[1]);
}

// Only the calling thread's CPU time is counted, so the main thread's sleep does not show up in
// the echo thread's figure.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// After a quick exchange (where the reader spins for its answers), a
// reader whose peer goes quiet sleeps instead of burning its CPU, and
// still gets the message that comes later.
TEST(WireTest, ReaderWaitingForAQuietPeerSleeps) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  WireWriter ping;
  ping.U8(kCall);
  std::vector<uint8_t> got;
  double cpu = 0;
  std::thread echo([&] {
    MessageReader reader(fds[1]);
    // 200 quick round trips come first, so the reader is in the state where it spins for answers
    // before the peer goes quiet.
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(reader.Read(&got), ReadStatus::kOk);
      ASSERT_TRUE(SendMessage(fds[1], ping));
    }
    const double before = ThreadCpuSeconds();
    // This Read waits through the main thread's 400 ms sleep; CPU time is measured only around it.
    EXPECT_EQ(reader.Read(&got), ReadStatus::kOk);
    cpu = ThreadCpuSeconds() - before;
  });
  MessageReader reader(fds[0]);
  std::vector<uint8_t> reply;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(SendMessage(fds[0], ping));
    ASSERT_EQ(reader.Read(&reply), ReadStatus::kOk);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(SendMessage(fds[0], ping));
  echo.join();
  EXPECT_EQ(got, std::vector<uint8_t>{kCall});
  // Less than 0.1 s of CPU across a wait of about 0.4 s means the reader slept instead of polling.
  EXPECT_LT(cpu, 0.1) << "the waiting reader used the CPU while its peer was quiet";
  close(fds[0]);
  close(fds[1]);
}

TEST(WireTest, BufferedReaderSplitsWhatArrivedTogether) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::vector<uint8_t> big(2 * kMaxFramePayload + 5);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
  // Two small messages wait in the socket before the first read.
  for (uint8_t kind : {kCall, kReply}) {
    WireWriter small;
    small.U8(kind);
    small.Str("hello");
    ASSERT_TRUE(SendMessage(fds[0], small));
  }
  std::thread sender([&] {
    WireWriter w;
    w.Bytes(big.data(), big.size());
    EXPECT_TRUE(SendMessage(fds[0], w));
    const uint8_t bad[] = {1, 0, 0, 0, 2};  // flags other than "last"
    EXPECT_EQ(write(fds[0], bad, sizeof bad), 5);
  });
  MessageReader reader(fds[1]);
  std::vector<uint8_t> got;
  ASSERT_EQ(reader.Read(&got), ReadStatus::kOk);
  EXPECT_EQ(got[0], kCall);
  // One kind byte, a 4-byte length and "hello" give 1+4+5 = 10 bytes.
  EXPECT_EQ(got.size(), 10u);
  EXPECT_TRUE(reader.HasMessage()) << "the second message should wait in the buffer";
  ASSERT_EQ(reader.Read(&got), ReadStatus::kOk);
  EXPECT_EQ(got[0], kReply);
  ASSERT_EQ(reader.Read(&got), ReadStatus::kOk);
  EXPECT_EQ(got, big);
  // The bad header follows the large message, and Read reports it as kMalformed instead of waiting
  // for more data.
  EXPECT_EQ(reader.Read(&got), ReadStatus::kMalformed);
  sender.join();
  close(fds[0]);
  MessageReader after(fds[1]);
  EXPECT_EQ(after.Read(&got), ReadStatus::kClosed);
  close(fds[1]);
}

}  // namespace
}  // namespace qelix::com
