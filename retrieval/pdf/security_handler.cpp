/*
 * Decides whether an encrypted PDF can be read with the empty user password, and then decrypts its
 * strings and streams. Open reads the standard encryption dictionary through the object table and
 * derives the file key by the revision's rule: MD5 and RC4 for revisions 2 to 4, SHA-2 and AES for
 * 5 and 6. It checks that key against the stored user value and records the cipher that strings
 * and streams each use. DecryptStream and DecryptString go through Decrypt, which builds a key per
 * object for RC4 and AES-128 and uses the file key directly for AES-256. Open must run first; in
 * any state but kOpen, Decrypt returns the data unchanged.
 */
#include "retrieval/pdf/security_handler.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "retrieval/pdf/lexer.h"
#include "retrieval/pdf/object_table.h"

namespace qelix::pdf {
namespace {

using Bytes = std::string;

// The password padding of the standard handler (revisions 2 to 4); the
// empty password pads to exactly this.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Views a string's bytes as unsigned for nettle's calls; the mutable overload writes into a string
// that is already sized to the output.
const uint8_t* U8(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* U8(Bytes& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// Each hash helper hashes its whole input in one pass and returns the digest as a byte string of
// the digest's fixed size: 16 bytes here, then 32, 48 and 64 for the SHA-2 variants below.
Bytes Md5(std::string_view data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), U8(data));
  Bytes out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, out.size(), U8(out));
  return out;
}

Bytes Sha256(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), U8(data));
  Bytes out(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&ctx, out.size(), U8(out));
  return out;
}

Bytes Sha384(std::string_view data) {
  sha384_ctx ctx;
  sha384_init(&ctx);
  sha384_update(&ctx, data.size(), U8(data));
  Bytes out(SHA384_DIGEST_SIZE, '\0');
  sha384_digest(&ctx, out.size(), U8(out));
  return out;
}

Bytes Sha512(std::string_view data) {
  sha512_ctx ctx;
  sha512_init(&ctx);
  sha512_update(&ctx, data.size(), U8(data));
  Bytes out(SHA512_DIGEST_SIZE, '\0');
  sha512_digest(&ctx, out.size(), U8(out));
  return out;
}

// Each call sets up a fresh RC4 state, so encrypting and decrypting are the same call; empty data
// skips the cipher and gives an empty result.
Bytes Rc4(std::string_view key, std::string_view data) {
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key.size(), U8(key));
  Bytes out(data.size(), '\0');
  if (!data.empty()) arcfour_crypt(&ctx, data.size(), U8(out), U8(data));
  return out;
}

// AES in CBC mode without padding; `data` is cut to whole blocks.
Bytes AesCbc(std::string_view key, std::string_view iv_in, std::string_view data, bool encrypt) {
  // Trailing bytes short of a whole block are dropped: 40 bytes of data give 32 bytes of output.
  Bytes out(data.size() / AES_BLOCK_SIZE * AES_BLOCK_SIZE, '\0');
  // Input under one block returns before the IV is read.
  if (out.empty()) return out;
  uint8_t iv[AES_BLOCK_SIZE];
  // iv_in must hold at least 16 bytes; CBC advances this local copy, not the caller's bytes.
  std::memcpy(iv, iv_in.data(), AES_BLOCK_SIZE);
  // A 16-byte key selects AES-128; every other key length is taken as AES-256.
  if (key.size() == AES128_KEY_SIZE) {
    aes128_ctx ctx;
    if (encrypt) {
      aes128_set_encrypt_key(&ctx, U8(key));
      cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE, iv, out.size(), U8(out),
                  U8(data));
    } else {
      aes128_set_decrypt_key(&ctx, U8(key));
      cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), AES_BLOCK_SIZE, iv, out.size(), U8(out),
                  U8(data));
    }
  } else {
    aes256_ctx ctx;
    aes256_set_decrypt_key(&ctx, U8(key));
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), AES_BLOCK_SIZE, iv, out.size(), U8(out),
                U8(data));
  }
  return out;
}

// Data encrypted with AES in a PDF: a 16-byte initialisation vector, then
// the blocks, the last one padded with n bytes of value n.
Bytes AesDecryptWithIv(std::string_view key, std::string_view data) {
  // The IV and at least one block are needed; anything shorter decrypts to an empty string.
  if (data.size() < 2 * AES_BLOCK_SIZE) return {};
  // The first 16 bytes are the IV and the remainder is the ciphertext.
  Bytes out = AesCbc(key, data.substr(0, AES_BLOCK_SIZE), data.substr(AES_BLOCK_SIZE), false);
  const uint8_t pad = out.empty() ? 0 : static_cast<uint8_t>(out.back());
  // Padding is removed only when its byte is between 1 and 16 and no longer than the output;
  // otherwise the output stays whole. Example: 32 decrypted bytes that end in 0x04 become 28.
  if (pad >= 1 && pad <= AES_BLOCK_SIZE && pad <= out.size()) out.resize(out.size() - pad);
  return out;
}

// Reads a string entry of `dict` as raw bytes, in either its literal (…) or its hex <…> form; a
// missing entry or any other kind of value gives an empty result, which the length checks in Open
// then reject.
Bytes StringValue(const ObjectTable& objects, int dict, std::string_view key) {
  std::string_view text = objects.TextOf(objects.Lookup(dict, key));
  if (text.empty()) return {};
  if (text[0] == '(') return DecodeLiteralString(text);
  if (text[0] == '<') return DecodeHexString(text);
  return {};
}

// The hash of revision 6 (revision 5 is its first SHA-256 alone): rounds
// of AES-128 over 64 copies of password, key and user data, each round's
// hash chosen by the round's output, until at least 64 rounds are done and
// the output's last byte allows stopping.
Bytes Revision6Hash(std::string_view password, std::string_view salt, std::string_view user_data) {
  // The starting key is SHA-256 over password, salt and user data concatenated.
  Bytes k = Sha256(Bytes(password) + Bytes(salt) + Bytes(user_data));
  for (int round = 1;; ++round) {
    Bytes block = Bytes(password) + k + Bytes(user_data);
    Bytes k1;
    // In the first round, with an empty password and no user data, the block is the 32-byte key,
    // so k1 is 64 × 32 = 2048 bytes.
    k1.reserve(block.size() * 64);
    for (int i = 0; i < 64; ++i) k1 += block;
    // The first 16 bytes of the current key are the AES-128 key and the next 16 are the IV.
    // Because k1 is 64 copies of the block, it is always a whole number of blocks and nothing is
    // cut.
    Bytes e = AesCbc(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1, true);
    unsigned sum = 0;
    // The sum of the first 16 output bytes modulo 3 picks the next hash. For example, a sum of
    // 2041 leaves 1, which selects SHA-384.
    for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>(e[i]);
    switch (sum % 3) {
      case 0: k = Sha256(e); break;
      case 1: k = Sha384(e); break;
      default: k = Sha512(e); break;
    }
    // From round 64 on, the loop stops once the last output byte is at most round − 32. At round
    // 64 a last byte of 32 stops and 33 goes on. Because the bound grows by one each round, even a
    // byte of 255 stops the loop by round 287.
    if (round >= 64 && static_cast<uint8_t>(e.back()) <= round - 32) break;
  }
  // After SHA-384 or SHA-512 the key is 48 or 64 bytes long; only its first 32 bytes are kept.
  k.resize(32);
  return k;
}

}  // namespace

// Each call starts from kNone and reaches kOpen only through one of the two successful branches,
// so an early return leaves the handler in kNone or kLocked.
void SecurityHandler::Open(const ObjectTable& objects, int encrypt, std::string_view file_id) {
  state_ = State::kNone;
  // A negative index means there is no encryption dictionary; any filter other than /Standard
  // leaves the state at kNone.
  if (encrypt < 0 || objects.TextOf(objects.Lookup(encrypt, "Filter")) != "/Standard") return;
  double v = 0, r = 0, length_bits = 40, p = 0;
  objects.NumberOf(objects.Lookup(encrypt, "V"), v);
  // Without R the state stays kNone. A missing V, Length or P keeps its default of 0, 40 or 0.
  if (!objects.NumberOf(objects.Lookup(encrypt, "R"), r)) return;
  objects.NumberOf(objects.Lookup(encrypt, "Length"), length_bits);
  objects.NumberOf(objects.Lookup(encrypt, "P"), p);
  // Metadata counts as encrypted unless the entry's text is exactly "false".
  encrypt_metadata_ = objects.TextOf(objects.Lookup(encrypt, "EncryptMetadata")) != "false";
  const Bytes owner = StringValue(objects, encrypt, "O");
  const Bytes user = StringValue(objects, encrypt, "U");
  // Numbers from the file are brought into range before any conversion.
  const int revision = r >= 0 && r <= 16 ? static_cast<int>(r) : 0;
  if (!std::isfinite(length_bits)) length_bits = 40;
  // Clamping P to the joint range of int32 and uint32 keeps the later cast through int64 defined;
  // a NaN or infinite P becomes 0.
  p = std::isfinite(p) ? std::clamp(p, -2147483648.0, 4294967295.0) : 0;
  state_ = State::kLocked;  // until the empty password is found to fit

  // Version 4 and 5 name their ciphers in crypt filters.
  auto crypt_filter = [&](std::string_view entry, Cipher fallback) {
    // Before version 4 the revision's fallback cipher applies to both strings and streams.
    if (v < 4) return fallback;
    std::string_view name = objects.TextOf(objects.Lookup(encrypt, entry));
    // A missing StmF or StrF entry, or /Identity, leaves that kind of data unencrypted.
    if (name.empty() || name == "/Identity") return Cipher::kIdentity;
    int filters = objects.ObjectOf(objects.Lookup(encrypt, "CF"));
    // The filter is looked up in CF by its name without the leading slash; a missing filter or an
    // unknown CFM keeps the fallback.
    int filter = objects.ObjectOf(objects.Lookup(filters, name.substr(1)));
    std::string_view method = objects.TextOf(objects.Lookup(filter, "CFM"));
    if (method == "/V2") return Cipher::kRc4;
    if (method == "/AESV2") return Cipher::kAes128;
    if (method == "/AESV3") return Cipher::kAes256;
    if (method == "/None") return Cipher::kIdentity;
    return fallback;
  };

  if (revision >= 2 && revision <= 4) {
    // O must give at least 32 bytes and U at least 16; otherwise the file stays locked.
    if (owner.size() < 32 || user.size() < 16) return;
    // Revision 2 always uses a 5-byte key. Later revisions take Length in bits, clamped to
    // 40..128: 128 bits gives 16 bytes and 40 gives 5.
    size_t key_length = revision == 2 ? 5 : static_cast<size_t>(std::clamp(length_bits, 40.0, 128.0)) / 8;
    // P may be stored as a negative signed value or as its unsigned form, and both wrap to the
    // same 32 bits: −4 and 4294967292 each give 0xFFFFFFFC.
    const uint32_t permissions = static_cast<uint32_t>(static_cast<int64_t>(p));
    // The key input is, in order, the padding, the first 32 bytes of O, P as four little-endian
    // bytes and the file identifier.
    Bytes input(reinterpret_cast<const char*>(kPadding), 32);
    input += owner.substr(0, 32);
    for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>(permissions >> (8 * i)));
    input += file_id;
    // For revision 4 with unencrypted metadata, four 0xFF bytes are appended to the input.
    if (revision >= 4 && !encrypt_metadata_) input += "\xFF\xFF\xFF\xFF";
    Bytes key = Md5(input);
    if (revision >= 3) {
      // Each of the 50 rehashes covers only the first key_length bytes of the previous digest.
      for (int i = 0; i < 50; ++i) key = Md5(std::string_view(key).substr(0, key_length));
    }
    key.resize(key_length);
    bool fits;
    if (revision == 2) {
      // For revision 2, RC4 of the padding under the key must equal the first 32 bytes of U; a U
      // shorter than 32 bytes never matches.
      fits = Rc4(key, std::string_view(reinterpret_cast<const char*>(kPadding), 32)) == user.substr(0, 32);
    } else {
      // For revisions 3 and 4, the check starts from MD5 of the padding and file ID under RC4. It
      // then takes 19 more RC4 passes, each with every key byte XORed with the pass number, and
      // only the first 16 bytes of U are compared.
      Bytes check = Rc4(key, Md5(Bytes(reinterpret_cast<const char*>(kPadding), 32) + Bytes(file_id)));
      for (int i = 1; i <= 19; ++i) {
        Bytes step_key = key;
        for (char& c : step_key) c = static_cast<char>(c ^ i);
        check = Rc4(step_key, check);
      }
      fits = check == user.substr(0, 16);
    }
    if (!fits) return;
    // The cipher is RC4 for both strings and streams unless version 4 crypt filters name another.
    file_key_ = key;
    streams_ = crypt_filter("StmF", Cipher::kRc4);
    strings_ = crypt_filter("StrF", Cipher::kRc4);
  } else if (revision == 5 || revision == 6) {
    const Bytes user_key = StringValue(objects, encrypt, "UE");
    // U must have 48 bytes: a 32-byte hash, then an 8-byte validation salt at offset 32 and an
    // 8-byte key salt at offset 40. UE must hold the 32-byte encrypted file key.
    if (user.size() < 48 || user_key.size() < 32) return;
    const std::string_view validation_salt = std::string_view(user).substr(32, 8);
    const std::string_view key_salt = std::string_view(user).substr(40, 8);
    // With the empty password and no user data, the hash depends only on the validation salt; it
    // must equal the first 32 bytes of U.
    Bytes check = revision == 5 ? Sha256(validation_salt) : Revision6Hash("", validation_salt, "");
    if (check != user.substr(0, 32)) return;
    Bytes intermediate = revision == 5 ? Sha256(key_salt) : Revision6Hash("", key_salt, "");
    // The 32-byte intermediate key selects AES-256, which decrypts UE with a zero IV and no
    // padding into the file key.
    file_key_ = AesCbc(intermediate, Bytes(16, '\0'), std::string_view(user_key).substr(0, 32), false);
    streams_ = crypt_filter("StmF", Cipher::kAes256);
    strings_ = crypt_filter("StrF", Cipher::kAes256);
  } else {
    return;
  }
  // Only the two successful branches reach this line.
  state_ = State::kOpen;
}

// Strings and streams can have different ciphers under crypt filters, so each entry point passes
// the cipher that Open chose for it.
std::string SecurityHandler::DecryptStream(int32_t number, int32_t generation, std::string_view data) const {
  return Decrypt(streams_, number, generation, data);
}

std::string SecurityHandler::DecryptString(int32_t number, int32_t generation, std::string_view data) const {
  return Decrypt(strings_, number, generation, data);
}

std::string SecurityHandler::Decrypt(Cipher cipher, int32_t number, int32_t generation, std::string_view data) const {
  // Without a fitting password, or with the identity cipher, the data comes back as it is.
  if (state_ != State::kOpen || cipher == Cipher::kIdentity) return std::string(data);
  // AES-256 uses the file key itself for every object.
  if (cipher == Cipher::kAes256) return AesDecryptWithIv(file_key_, data);
  // Revisions 2 to 4: a key per object from the file key, the object's
  // number and generation (and a salt for AES).
  Bytes input = file_key_;
  // Appends the low three bytes of the number and the low two of the generation, little-endian:
  // object 0x012345 with generation 2 appends 45 23 01 02 00.
  for (int i = 0; i < 3; ++i) input.push_back(static_cast<char>(static_cast<uint32_t>(number) >> (8 * i)));
  for (int i = 0; i < 2; ++i) input.push_back(static_cast<char>(static_cast<uint32_t>(generation) >> (8 * i)));
  // AES-128 appends the four salt bytes before hashing.
  if (cipher == Cipher::kAes128) input += "sAlT";
  Bytes key = Md5(input);
  if (cipher == Cipher::kAes128) return AesDecryptWithIv(key, data);
  // RC4 uses the first n + 5 bytes of the digest, capped at 16: a 5-byte file key gives a 10-byte
  // object key, and a 16-byte file key gives 16.
  key.resize(std::min<size_t>(file_key_.size() + 5, 16));
  return Rc4(key, data);
}

}  // namespace qelix::pdf
