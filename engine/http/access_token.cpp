/*
 * Makes and checks the document server's access tokens, in the form "HEX_SIGNATURE". LoadTokenKeys
 * chooses between the checksum, when the machine sets "TokenMask", and HMAC keyed with a per-user
 * secret that UserSecret creates on first use. MakeToken and TokenValid both go through
 * TokenSignature, so the server and its clients sign the same "HEX_name" text in the same way.
 * CanSign guards every entry point, so keys that cannot sign make an empty token and reject every
 * token. MakeTokenNow loads the keys afresh on each call, which can create the stored secret.
 */
#include "engine/http/access_token.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "common/registry/registry.h"
#include "engine/base/tick.h"

namespace qelix::http {

namespace {

// Key and value name in the current user's hive; UserSecret reads and writes the secret here.
constexpr const char* kSecretKey = "Software\\KVR\\DocumentServer";
constexpr const char* kSecretValue = "TokenSecret";
// Used whenever "TokenShifts" is absent or unparsable; HmacKeys also copies it, so keys from
// ChecksumKeys start with a non-empty cycle.
constexpr uint8_t kDefaultShifts[] = {0, 5, 10, 15, 3, 8, 13, 1};
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";

// Upper-case hex without leading zeros, e.g. tick 30000 gives "7530". TokenValid parses only this
// form.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// Number form, most significant digit first: 33 gives "11". The do-while makes 0 give "0" rather
// than "".
std::string Base32(uint32_t v) {
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v % 32]);
    v /= 32;
  } while (v != 0);
  return out;
}

// Bytes in 5-bit groups, most significant bits first.
std::string Base32(const uint8_t* bytes, size_t size) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < size; ++i) {
    bits = (bits << 8) | bytes[i];
    held += 8;
    while (held >= 5) {
      held -= 5;
      out += kDigits[(bits >> held) & 31];
    }
  }
  if (held > 0) out += kDigits[(bits << (5 - held)) & 31];
  return out;
}

std::optional<std::vector<uint8_t>> ParseShifts(const std::string& text) {
  std::vector<uint8_t> shifts;
  unsigned value = 0;
  bool digits = false;
  // The appended comma closes the last entry. "0, 5" parses as {0,5}, while "", "1,,2", "32" and
  // any other character give nullopt.
  for (char c : text + ",") {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<unsigned>(c - '0');
      digits = true;
      // Checked after each digit, so `value` cannot overflow, and every stored shift fits a 32-bit
      // shift.
      if (value >= 32) return std::nullopt;
    } else if (c == ',') {
      if (!digits) return std::nullopt;
      shifts.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = false;
    } else if (c != ' ') {
      return std::nullopt;
    }
  }
  return shifts;
}

// The user's secret, made under the hive's writer lock when absent, so
// that two programs starting at once end up with the same one.
std::string UserSecret() {
  using registry::Hive;
  std::string secret;
  const int err = registry::Update(Hive::kCurrentUser, [&](registry::HiveData& hive) {
    const registry::Value* stored = hive.Get(kSecretKey, kSecretValue);
    // A stored value of the wrong type or size is treated as absent and replaced by fresh random
    // bytes.
    if (stored && stored->type == registry::REG_BINARY && stored->data.size() == kTokenSecretBytes) {
      secret = stored->data;
      return false;
    }
    std::string fresh(kTokenSecretBytes, '\0');
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so it loops until filled and retries on EINTR.
    // On any other failure `secret` stays empty, and the keys then cannot sign.
    while (got < fresh.size()) {
      const ssize_t n = getrandom(fresh.data() + got, fresh.size() - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    hive.Set(kSecretKey, kSecretValue, registry::Value::Binary(fresh));
    secret = fresh;
    // Returns true only after Set, so the hive changes only when a fresh secret was made.
    return true;
  });
  return err == 0 ? secret : std::string();
}

std::string ChecksumSignature(const std::string& text, const TokenKeys& keys) {
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t byte = static_cast<uint8_t>(text[i]);
    // 255*255 = 65025 fits 16 bits. The shifted value keeps only what fits in 32 bits, and the sum
    // wraps. For "1_a" with the default cycle: 2401<<0 + 9025<<5 + 9409<<10 = 9926017, before the
    // XOR with the mask.
    const uint16_t square = static_cast<uint16_t>(byte * byte);
    sum += static_cast<uint32_t>(square) << keys.shifts[i % keys.shifts.size()];
  }
  return Base32(sum ^ *keys.checksumMask);
}

std::string HmacSignature(const std::string& text, const std::string& secret) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, secret.size(), reinterpret_cast<const uint8_t*>(secret.data()));
  hmac_sha256_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  return Base32(digest, sizeof digest);
}

// Checksum keys need a non-empty cycle, because ChecksumSignature takes a modulo by its size. HMAC
// keys need a non-empty secret.
bool CanSign(const TokenKeys& keys) {
  return keys.checksumMask ? !keys.shifts.empty() : !keys.secret.empty();
}

}  // namespace

TokenKeys HmacKeys(std::string secret) {
  TokenKeys keys;
  keys.secret = std::move(secret);
  keys.shifts.assign(std::begin(kDefaultShifts), std::end(kDefaultShifts));
  return keys;
}

TokenKeys ChecksumKeys(uint32_t mask) {
  TokenKeys keys = HmacKeys("");
  keys.checksumMask = mask;
  return keys;
}

TokenKeys LoadTokenKeys() {
  using registry::Hive;
  if (auto mask = registry::GetDword(Hive::kLocalMachine, "Software\\KVR", "TokenMask")) {
    TokenKeys keys = ChecksumKeys(*mask);
    if (auto text = registry::GetString(Hive::kLocalMachine, "Software\\KVR", "TokenShifts"))
      if (auto shifts = ParseShifts(*text); shifts && !shifts->empty()) keys.shifts = *shifts;
    return keys;
  }
  // With no "TokenMask", an empty secret from an unreadable hive yields keys that make and accept
  // no token.
  return HmacKeys(UserSecret());
}

std::string TokenSignature(uint32_t tick, std::string_view fileName, const TokenKeys& keys) {
  if (!CanSign(keys)) return "";
  const std::string text = Hex(tick) + "_" + std::string(fileName);
  return keys.checksumMask ? ChecksumSignature(text, keys) : HmacSignature(text, keys.secret);
}

std::string MakeToken(uint32_t tick, std::string_view fileName, const TokenKeys& keys) {
  if (!CanSign(keys)) return "";
  return Hex(tick) + "_" + TokenSignature(tick, fileName, keys);
}

bool TokenValid(std::string_view token, std::string_view fileName, uint32_t now,
                const TokenKeys& keys) {
  if (!CanSign(keys)) return false;
  const size_t bar = token.find('_');
  // At most 8 hex digits, so the parsed tick fits 32 bits. An empty tick is rejected too.
  if (bar == 0 || bar == std::string_view::npos || bar > 8) return false;
  uint32_t tick = 0;
  for (char c : token.substr(0, bar)) {
    const bool digit = c >= '0' && c <= '9', upper = c >= 'A' && c <= 'F';
    // Lower-case hex is refused, because Hex only writes upper case.
    if (!digit && !upper) return false;
    tick = tick * 16 + static_cast<uint32_t>(digit ? c - '0' : c - 'A' + 10);
  }
  // Unsigned subtraction copes with counter wrap: now 5 and tick 0xFFFFFFF0 give 21, so the token
  // is valid. A tick ahead of `now` gives a huge difference and is rejected.
  if (now - tick >= kTokenLifetimeMs) return false;
  const std::string expected = MakeToken(tick, fileName, keys);
  // Rebuilds the whole token and compares it with memeql_sec, which needs equal lengths, so the
  // length is checked first.
  return expected.size() == token.size() && memeql_sec(expected.data(), token.data(), token.size());
}

std::string MakeTokenNow(std::string_view fileName) {
  return MakeToken(base::TickCount(), fileName, LoadTokenKeys());
}

}  // namespace qelix::http
