// Variant: the automation value that crosses the engine's interfaces.
//
// Holds one of the automation types the system uses: empty, null, I2, I4,
// UI4, R4, R8, string (UTF-8 at interfaces), bool, and one-dimensional
// arrays of I1, UI1, I4 and UI4. The type codes are the automation ones, so
// stored or logged type numbers match. Values are plain copies; a Variant
// owns its string or array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/com/result.h"

namespace qelix::com {

enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_ARRAY = 0x2000,
};

class Variant {
 public:
  Variant() = default;  // VT_EMPTY

  static Variant Null();
  static Variant I2(int16_t v);
  static Variant I4(int32_t v);
  static Variant UI4(uint32_t v);
  static Variant R4(float v);
  static Variant R8(double v);
  static Variant Bool(bool v);
  static Variant String(std::string utf8);
  static Variant I1Array(std::vector<int8_t> v);
  static Variant UI1Array(std::vector<uint8_t> v);
  static Variant I4Array(std::vector<int32_t> v);
  static Variant UI4Array(std::vector<uint32_t> v);

  // The automation type code, e.g. VT_I4 or (VT_ARRAY | VT_UI1).
  uint16_t type() const { return type_; }
  bool IsEmpty() const { return type_ == VT_EMPTY; }
  bool IsNull() const { return type_ == VT_NULL; }
  bool IsString() const { return type_ == VT_BSTR; }
  bool IsArray() const { return (type_ & VT_ARRAY) != 0; }
  bool IsNumber() const;  // I2, I4, UI4, R4, R8 or bool

  // Typed access; each asserts nothing and answers a zero value or an
  // empty container when the variant holds another type.
  int16_t i2() const;
  int32_t i4() const;
  uint32_t ui4() const;
  float r4() const;
  double r8() const;
  bool boolean() const;
  const std::string& str() const;
  const std::vector<int8_t>& i1_array() const;
  const std::vector<uint8_t>& ui1_array() const;
  const std::vector<int32_t>& i4_array() const;
  const std::vector<uint32_t>& ui4_array() const;

  // Byte view of an I1 or UI1 array (nullptr/0 for other types).
  const uint8_t* bytes() const;
  size_t byte_count() const;

  // Numeric value of a number, bool (-1 / 0) or numeric string.
  std::optional<double> ToDouble() const;
  // Integral value, when the variant is an integer type or bool, or an
  // R4/R8/string holding an integral value in range.
  std::optional<int64_t> ToInt64() const;

  friend bool operator==(const Variant& a, const Variant& b) = default;

 private:
  using Storage = std::variant<std::monostate, int16_t, int32_t, uint32_t, float, double, bool,
                               std::string, std::vector<int8_t>, std::vector<uint8_t>,
                               std::vector<int32_t>, std::vector<uint32_t>>;
  Variant(uint16_t type, Storage value) : type_(type), value_(std::move(value)) {}

  uint16_t type_ = VT_EMPTY;
  Storage value_;
};

// Automation addition: numbers add (the result widens as automation widens
// it: I2 -> I4 -> R8 on overflow, R4 with a 32-bit integer gives R8),
// strings concatenate, empty is the neutral element, null absorbs, a
// string with a number adds the string's numeric value as R8. Arrays and
// non-numeric strings mixed with numbers give DISP_E_TYPEMISMATCH.
HRESULT VarAdd(const Variant& left, const Variant& right, Variant* result);

}  // namespace qelix::com
