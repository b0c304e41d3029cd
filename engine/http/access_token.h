// The document server's access token, shared by the server and the
// document viewer.
//
// A token is "%X_%s": a tick count in upper-case hexadecimal, "_", and a
// signature. The signature of (tick, file name) is computed over the text
// "%X_%s" of the tick and the file name: a 32-bit sum that adds, for each
// byte in order, the square of its value shifted left by the shift-cycle
// entry of its position; the sum XOR the mask, written in base 32 with
// lower-case digits. A token is valid for a file name when the server's
// tick count is less than kTokenLifetimeMs past the token's tick and the
// token equals the one made for that tick and name.
//
// The mask and the shift cycle are settings (HKEY_LOCAL_MACHINE
// "Software\KVR" values "TokenMask", DWORD, and "TokenShifts", a string of
// comma-separated shift amounts 0..31) whose defaults are built in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::http {

inline constexpr uint32_t kTokenLifetimeMs = 30000;

struct TokenKeys {
  uint32_t mask;
  std::vector<uint8_t> shifts;  // never empty
};

TokenKeys DefaultTokenKeys();
TokenKeys LoadTokenKeys();

std::string TokenSignature(uint32_t tick, std::string_view fileName, const TokenKeys& keys);
std::string MakeToken(uint32_t tick, std::string_view fileName, const TokenKeys& keys);
bool TokenValid(std::string_view token, std::string_view fileName, uint32_t now,
                const TokenKeys& keys);

}  // namespace qelix::http
