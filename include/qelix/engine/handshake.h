// The client handshake: how a client proves to the engine that it runs on
// the same machine now.
//
// The client sends Login = L written in base 33, L = tick count XOR the
// login mask, and Password = P written in base 31, P = (L * (L + addend))
// XOR the password mask, modulo 2^32. The engine grants all rights (7)
// when its own tick count is at most 2000 ms past the client's and the
// password matches; both strings absent also grant 7 (the engine's own
// connection-less calls). One implementation serves clients and engine.
// The masks and the addend are settings (HKEY_LOCAL_MACHINE "Software\KVR"
// values "HandshakeLoginMask", "HandshakePasswordMask", "HandshakeAddend")
// whose defaults are built in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/com/bstr.h"

namespace qelix::base {

struct HandshakeKeys {
  uint32_t loginMask;
  uint32_t passwordMask;
  uint32_t addend;
};

inline constexpr HandshakeKeys kDefaultHandshakeKeys = {0x5A3C96E1u, 0x1F2E3D4Cu, 0x00002D1Bu};
inline constexpr uint32_t kHandshakeWindowMs = 2000;

// The keys from the settings, defaults where a value is absent.
HandshakeKeys LoadHandshakeKeys();

struct Credentials {
  std::string login;
  std::string password;
};

// What a client sends at tick count `tick`.
Credentials MakeCredentials(const HandshakeKeys& keys, uint32_t tick);
// The same at the current tick count with the keys from the settings.
Credentials MakeCredentials();

// 7 for valid credentials (or both absent), else 0.
uint32_t CheckCredentials(const com::BStr& login, const com::BStr& password,
                          const HandshakeKeys& keys, uint32_t now);

// Unsigned number <-> text in a base up to 36 (digits 0-9, then letters).
// Parsing stops at the first character that is not a digit of the base and
// saturates at 0xFFFFFFFF.
std::string ToBase(uint32_t value, uint32_t base);
uint32_t ParseBase(std::string_view text, uint32_t base);

}  // namespace qelix::base
