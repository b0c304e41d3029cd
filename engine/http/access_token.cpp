#include "engine/http/access_token.h"

#include <cstdio>

#include "common/registry/registry.h"

namespace qelix::http {

namespace {

constexpr uint32_t kDefaultMask = 0x6D3A91C5u;
constexpr uint8_t kDefaultShifts[] = {0, 5, 10, 15, 3, 8, 13, 1};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

std::string Base32(uint32_t v) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v % 32]);
    v /= 32;
  } while (v != 0);
  return out;
}

}  // namespace

TokenKeys DefaultTokenKeys() {
  return {kDefaultMask, std::vector<uint8_t>(std::begin(kDefaultShifts), std::end(kDefaultShifts))};
}

TokenKeys LoadTokenKeys() {
  using registry::Hive;
  TokenKeys keys = DefaultTokenKeys();
  if (auto mask = registry::GetDword(Hive::kLocalMachine, "Software\\KVR", "TokenMask"))
    keys.mask = *mask;
  if (auto text = registry::GetString(Hive::kLocalMachine, "Software\\KVR", "TokenShifts")) {
    std::vector<uint8_t> shifts;
    unsigned value = 0;
    bool digits = false, ok = true;
    for (char c : *text + ",") {
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<unsigned>(c - '0');
        digits = true;
        ok = ok && value < 32;
      } else if (c == ',') {
        ok = ok && digits;
        shifts.push_back(static_cast<uint8_t>(value));
        value = 0;
        digits = false;
      } else if (c != ' ') {
        ok = false;
      }
    }
    if (ok && !shifts.empty()) keys.shifts = shifts;
  }
  return keys;
}

std::string TokenSignature(uint32_t tick, std::string_view fileName, const TokenKeys& keys) {
  const std::string text = Hex(tick) + "_" + std::string(fileName);
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t byte = static_cast<uint8_t>(text[i]);
    const uint16_t square = static_cast<uint16_t>(byte * byte);
    sum += static_cast<uint32_t>(square) << keys.shifts[i % keys.shifts.size()];
  }
  return Base32(sum ^ keys.mask);
}

std::string MakeToken(uint32_t tick, std::string_view fileName, const TokenKeys& keys) {
  return Hex(tick) + "_" + TokenSignature(tick, fileName, keys);
}

bool TokenValid(std::string_view token, std::string_view fileName, uint32_t now,
                const TokenKeys& keys) {
  const size_t bar = token.find('_');
  if (bar == 0 || bar == std::string_view::npos || bar > 8) return false;
  uint32_t tick = 0;
  for (char c : token.substr(0, bar)) {
    const bool digit = c >= '0' && c <= '9', upper = c >= 'A' && c <= 'F';
    if (!digit && !upper) return false;
    tick = tick * 16 + static_cast<uint32_t>(digit ? c - '0' : c - 'A' + 10);
  }
  if (now - tick >= kTokenLifetimeMs) return false;
  return token == MakeToken(tick, fileName, keys);
}

}  // namespace qelix::http
