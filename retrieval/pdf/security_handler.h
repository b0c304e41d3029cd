// The standard security handler of encrypted PDF files, opened with the
// empty user password (the only one a search indexer can know): revisions
// 2 to 4 (RC4 or AES-128 with keys from MD5) and 5 to 6 (AES-256 with
// keys from SHA-2). A file whose user password is not empty stays locked
// and gives no text. The ciphers and hashes are those of the nettle library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelix::pdf {

class ObjectTable;

class SecurityHandler {
 public:
  enum class State {
    kNone,    // the file is not encrypted, or by a handler this reader does not know
    kOpen,    // the empty user password fits: data can be decrypted
    kLocked,  // a user password is needed
  };

  // Reads the encryption dictionary `encrypt` (a table index) together
  // with the file's first identifier.
  void Open(const ObjectTable& objects, int encrypt, std::string_view file_id);

  State state() const { return state_; }
  // Whether the stream data of the object `number`/`generation` must be
  // decrypted, and with that, the decryption itself.
  std::string DecryptStream(int32_t number, int32_t generation, std::string_view data) const;
  std::string DecryptString(int32_t number, int32_t generation, std::string_view data) const;
  bool encrypts_metadata() const { return encrypt_metadata_; }

  enum class Cipher { kIdentity, kRc4, kAes128, kAes256 };

 private:
  std::string Decrypt(Cipher cipher, int32_t number, int32_t generation, std::string_view data) const;

  State state_ = State::kNone;
  Cipher streams_ = Cipher::kIdentity;
  Cipher strings_ = Cipher::kIdentity;
  bool encrypt_metadata_ = true;
  std::string file_key_;
};

}  // namespace qelix::pdf
