// The ZP coder's decoding side: an adaptive binary arithmetic decoder with
// 16-bit registers, as the DjVu formats use it (BZZ streams among them).
//
// A decision is taken either in an adaptive context -- one byte holding
// the state of a probability estimate, zero before the first use, updated
// by the decoder -- or with an even split (DecodeEven). The decoder reads
// the input byte by byte; past its end it reads 0xFF, and once more than
// 25 such bytes were needed it reports exhausted(): the stream was cut or
// is not a ZP stream, and whatever it decodes from then on is garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelix::djvu {

using ZpContext = uint8_t;

class ZpDecoder {
 public:
  explicit ZpDecoder(std::span<const uint8_t> input);

  // One bit decided in `context`, which the decoder adapts.
  int Decode(ZpContext& context) {
    uint32_t z = a_ + ProbabilityOf(context);
    if (z <= fence_) {  // the common most-probable case needs no new bits
      a_ = z;
      return context & 1;
    }
    return DecodeAdaptive(context, z);
  }
  // One bit with even odds and no context.
  int DecodeEven();

  bool exhausted() const { return exhausted_; }

 private:
  static uint32_t ProbabilityOf(ZpContext state);
  int DecodeAdaptive(ZpContext& context, uint32_t z);
  // Takes the less probable branch (z above the code) or the more probable
  // one, renormalises, and returns whether the less probable one was taken.
  bool Split(uint32_t z);
  void Refill();
  uint8_t NextByte();
  void SetFence() { fence_ = code_ >= 0x8000 ? 0x7FFF : code_; }

  std::span<const uint8_t> input_;
  size_t next_ = 0;
  uint32_t a_ = 0;       // interval start, 16 bits
  uint32_t code_ = 0;    // code register, 16 bits
  uint32_t fence_ = 0;   // min(code, 0x7FFF): below it no renormalisation
  uint32_t bits_ = 0;    // bits read ahead of the code register
  int bitCount_ = 0;     // how many of bits_ are unused
  int padding_ = 25;     // 0xFF bytes still allowed past the end
  bool exhausted_ = false;
};

}  // namespace qelix::djvu
