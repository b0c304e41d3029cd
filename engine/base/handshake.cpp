/*
 * Derives and checks login and password pairs from a millisecond tick: the login is the tick
 * masked with a key, the password a keyed function of the login, written as text in bases 33 and
 * 31. Keys start from defaults, and values under Software\KVR in the local-machine registry
 * override them. A check recovers the tick from the login and accepts a pair no older than the
 * handshake window.
 */
#include "qelix/engine/handshake.h"

#include "common/registry/registry.h"
#include "engine/base/tick.h"

namespace qelix::base {

namespace {

uint32_t Answer(const HandshakeKeys& keys, uint32_t login) {
  return (login * (login + keys.addend)) ^ keys.passwordMask;
}

// 99 exceeds every base, so ParseBase stops at any character that is not a digit or Latin letter.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

HandshakeKeys LoadHandshakeKeys() {
  using registry::GetDword;
  using registry::Hive;
  HandshakeKeys keys = kDefaultHandshakeKeys;
  registry::HiveData hive;
  // An unreadable hive keeps every default; a value that is missing or not a DWORD keeps its own.
  if (registry::Read(Hive::kLocalMachine, &hive) != 0) return keys;
  auto get = [&](const char* name, uint32_t fallback) {
    const registry::Value* v = hive.Get("Software\\KVR", name);
    auto d = v ? v->AsDword() : std::nullopt;
    return d.value_or(fallback);
  };
  keys.loginMask = get("HandshakeLoginMask", keys.loginMask);
  keys.passwordMask = get("HandshakePasswordMask", keys.passwordMask);
  keys.addend = get("HandshakeAddend", keys.addend);
  return keys;
}

std::string ToBase(uint32_t value, uint32_t base) {
  // Digits above 9 are lower-case letters: ToBase(35, 33) is "12", and 0 gives "0".
  if (base < 2 || base > 36) return "";
  std::string out;
  do {
    uint32_t d = value % base;
    out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
    value /= base;
  } while (value);
  return out;
}

// Reads up to the first character not valid in the base, so "1z" in base 33 reads as 1; values
// past 32 bits saturate at UINT32_MAX.
uint32_t ParseBase(std::string_view text, uint32_t base) {
  uint64_t v = 0;
  for (char c : text) {
    int d = DigitValue(c);
    if (d >= static_cast<int>(base)) break;
    v = v * base + static_cast<uint64_t>(d);
    if (v > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(v);
}

Credentials MakeCredentials(const HandshakeKeys& keys, uint32_t tick) {
  uint32_t login = tick ^ keys.loginMask;
  return {ToBase(login, 33), ToBase(Answer(keys, login), 31)};
}

Credentials MakeCredentials() { return MakeCredentials(LoadHandshakeKeys(), TickCount()); }

uint32_t CheckCredentials(const com::BStr& login, const com::BStr& password,
                          const HandshakeKeys& keys, uint32_t now) {
  // Both absent returns 7, as a passing pair does; only one absent returns 0.
  if (!login && !password) return 7;
  if (!login || !password) return 0;
  uint32_t l = ParseBase(*login, 33);
  uint32_t p = ParseBase(*password, 31);
  // Unsigned subtraction: a login tick later than `now` wraps to a huge age and fails.
  uint32_t age = now - (l ^ keys.loginMask);
  return (age <= kHandshakeWindowMs && p == Answer(keys, l)) ? 7 : 0;
}

}  // namespace qelix::base
