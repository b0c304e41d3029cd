// Error results of the compound-file module.
//
// Nothing in this module throws across its interface: every operation that
// can fail returns an `Error` (kOk on success) or a `Result<T>` that holds
// either a value or an error.
#pragma once

#include <utility>
#include <variant>

namespace qelix::cfb {

enum class [[nodiscard]] Error {
  kOk = 0,
  kNotFound,        // no element of that name, or an unknown entry id
  kAlreadyExists,   // an element of that name and another kind exists
  kNotAStream,      // the entry is a storage where a stream was needed
  kNotAStorage,     // the entry is a stream where a storage was needed
  kInvalidName,     // empty, too long, or holds a character the format forbids
  kInvalidArgument,
  kCorrupt,         // the file breaks the format (bad header, chain, tree...)
  kIo,              // the operating system refused a read or a write
  kReadOnly,        // a change was asked of a file opened for reading
  kLocked,          // another open holds the file
  kTooLarge,        // a stream or the file would outgrow what the format holds
};

// A short English description of `e` for logs and test messages.
const char* ErrorText(Error e);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(error) {}         // NOLINT: must not be kOk

  bool ok() const { return std::holds_alternative<T>(v_); }
  Error error() const { return ok() ? Error::kOk : std::get<Error>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const T& operator*() const { return value(); }
  T& operator*() { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace qelix::cfb
