// The document server's access token, shared by the server and the
// document viewer.
//
// A token is "%X_%s": a tick count in upper-case hexadecimal, "_", and a
// signature of the text "%X_%s" formed of that tick and the file name as
// requested. A token is valid for a file name when the server's tick count
// is less than kTokenLifetimeMs past the token's tick and the token equals
// the one made for that tick and name.
//
// The signature is HMAC-SHA256 keyed with this user's token secret, its 32
// bytes written in base 32 (5 bits a digit, most significant first, the
// last digit padded with zero bits; digits 0-9 then a-v): 52 characters.
// The secret is 32 random bytes kept in the user's registry hive
// (HKEY_CURRENT_USER "Software\KVR\DocumentServer", binary value
// "TokenSecret"); whichever program needs it first makes it, and every
// program of that user then reads the same one.
//
// For tests of byte-exact replies only, the machine setting "TokenMask"
// (HKEY_LOCAL_MACHINE "Software\KVR", DWORD) selects the old checksum
// instead: a 32-bit sum that adds, for each byte of the text in order, the
// square of its value shifted left by the shift-cycle entry of its position
// ("TokenShifts", comma-separated amounts 0..31, default "0,5,10,15,3,8,13,1"),
// XOR the mask, written in base 32. Its key is readable by any process of
// the user, so it is never the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::http {

inline constexpr uint32_t kTokenLifetimeMs = 30000;
inline constexpr size_t kTokenSecretBytes = 32;

struct TokenKeys {
  // HMAC key; empty means no token is valid (and MakeToken makes none).
  std::string secret;
  // Set only when the old checksum is configured.
  std::optional<uint32_t> checksumMask;
  std::vector<uint8_t> shifts;  // shift cycle of the checksum, never empty
};

TokenKeys HmacKeys(std::string secret);
TokenKeys ChecksumKeys(uint32_t mask);
// This user's keys: the checksum when "TokenMask" is set, otherwise HMAC
// with the user's secret, made and stored first when there is none. An
// unreadable hive gives keys with an empty secret.
TokenKeys LoadTokenKeys();

std::string TokenSignature(uint32_t tick, std::string_view fileName, const TokenKeys& keys);
// "" when the keys cannot sign.
std::string MakeToken(uint32_t tick, std::string_view fileName, const TokenKeys& keys);
bool TokenValid(std::string_view token, std::string_view fileName, uint32_t now,
                const TokenKeys& keys);

// A token for `fileName` at the current tick count with this user's keys;
// what a client puts into a request path. "" when there are no keys.
std::string MakeTokenNow(std::string_view fileName);

}  // namespace qelix::http
