#include "common/com/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qelix::com {

// Null stores the same monostate as an empty Variant, so only type_ tells the two apart.
Variant Variant::Null() { return Variant(VT_NULL, std::monostate{}); }
Variant Variant::I2(int16_t v) { return Variant(VT_I2, v); }
Variant Variant::I4(int32_t v) { return Variant(VT_I4, v); }
Variant Variant::UI4(uint32_t v) { return Variant(VT_UI4, v); }
Variant Variant::R4(float v) { return Variant(VT_R4, v); }
Variant Variant::R8(double v) { return Variant(VT_R8, v); }
Variant Variant::Bool(bool v) { return Variant(VT_BOOL, v); }
Variant Variant::String(std::string utf8) { return Variant(VT_BSTR, std::move(utf8)); }
Variant Variant::I1Array(std::vector<int8_t> v) { return Variant(VT_ARRAY | VT_I1, std::move(v)); }
Variant Variant::UI1Array(std::vector<uint8_t> v) {
  return Variant(VT_ARRAY | VT_UI1, std::move(v));
}
Variant Variant::I4Array(std::vector<int32_t> v) { return Variant(VT_ARRAY | VT_I4, std::move(v)); }
Variant Variant::UI4Array(std::vector<uint32_t> v) {
  return Variant(VT_ARRAY | VT_UI4, std::move(v));
}

namespace {

template <typename T>
const T& Get(const std::variant<std::monostate, int16_t, int32_t, uint32_t, float, double, bool,
                                std::string, std::vector<int8_t>, std::vector<uint8_t>,
                                std::vector<int32_t>, std::vector<uint32_t>>& v) {
  // One static zero exists per T, so the returned reference stays valid after the call, and every
  // mismatched read of that type shares it.
  static const T kZero{};
  const T* p = std::get_if<T>(&v);
  return p ? *p : kZero;
}

}  // namespace

bool Variant::IsNumber() const {
  switch (type_) {
    case VT_I2: case VT_I4: case VT_UI4: case VT_R4: case VT_R8: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

int16_t Variant::i2() const { return Get<int16_t>(value_); }
int32_t Variant::i4() const { return Get<int32_t>(value_); }
uint32_t Variant::ui4() const { return Get<uint32_t>(value_); }
float Variant::r4() const { return Get<float>(value_); }
double Variant::r8() const { return Get<double>(value_); }
bool Variant::boolean() const { return Get<bool>(value_); }
const std::string& Variant::str() const { return Get<std::string>(value_); }
const std::vector<int8_t>& Variant::i1_array() const { return Get<std::vector<int8_t>>(value_); }
const std::vector<uint8_t>& Variant::ui1_array() const { return Get<std::vector<uint8_t>>(value_); }
const std::vector<int32_t>& Variant::i4_array() const { return Get<std::vector<int32_t>>(value_); }
const std::vector<uint32_t>& Variant::ui4_array() const {
  return Get<std::vector<uint32_t>>(value_);
}

// An I1 array is exposed through the same byte pointer by reinterpreting its signed elements as
// bytes.
const uint8_t* Variant::bytes() const {
  if (type_ == (VT_ARRAY | VT_UI1)) return ui1_array().data();
  if (type_ == (VT_ARRAY | VT_I1)) return reinterpret_cast<const uint8_t*>(i1_array().data());
  return nullptr;
}

size_t Variant::byte_count() const {
  if (type_ == (VT_ARRAY | VT_UI1)) return ui1_array().size();
  if (type_ == (VT_ARRAY | VT_I1)) return i1_array().size();
  return 0;
}

namespace {

// The input must be an entire number: strtod itself skips leading whitespace, trailing spaces and
// tabs are accepted here, and any other leftover fails. For example "2.5 " gives 2.5, "12x" gives
// nullopt and "" gives nullopt. errno is cleared first because strtod sets it only on a range
// error.
std::optional<double> ParseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == begin || *end != '\0' || errno == ERANGE) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> Variant::ToDouble() const {
  switch (type_) {
    case VT_I2: return i2();
    case VT_I4: return i4();
    case VT_UI4: return ui4();
    case VT_R4: return r4();
    case VT_R8: return r8();
    // Automation counts true as -1, which is why VarAdd turns true+5 into 4.
    case VT_BOOL: return boolean() ? -1.0 : 0.0;
    case VT_BSTR: return ParseNumber(str());
    default: return std::nullopt;
  }
}

std::optional<int64_t> Variant::ToInt64() const {
  switch (type_) {
    case VT_I2: return i2();
    case VT_I4: return i4();
    case VT_UI4: return ui4();
    case VT_BOOL: return boolean() ? -1 : 0;
    default: break;
  }
  std::optional<double> d = ToDouble();
  if (!d || std::trunc(*d) != *d || std::fabs(*d) > 9.0e15) return std::nullopt;
  return static_cast<int64_t>(*d);
}

namespace {

bool IsIntegral(uint16_t t) { return t == VT_I2 || t == VT_I4 || t == VT_UI4 || t == VT_BOOL; }

// Integer sum in the narrowest type automation would keep, widening on
// overflow.
Variant AddIntegers(const Variant& a, const Variant& b) {
  // Both ToInt64 calls succeed because VarAdd calls this only after IsIntegral holds for both
  // types. Each operand is at most UINT32_MAX in magnitude, so the int64 sum cannot overflow.
  int64_t sum = *a.ToInt64() + *b.ToInt64();
  auto fits_i2 = [&] { return sum >= INT16_MIN && sum <= INT16_MAX; };
  auto fits_i4 = [&] { return sum >= INT32_MIN && sum <= INT32_MAX; };
  auto fits_ui4 = [&] { return sum >= 0 && sum <= static_cast<int64_t>(UINT32_MAX); };
  auto small = [](uint16_t t) { return t == VT_I2 || t == VT_BOOL; };
  // I2 and bool operands stay I2 when the sum fits: 32000+1000=33000 does not fit, so it becomes
  // I4.
  if (small(a.type()) && small(b.type())) {
    if (fits_i2()) return Variant::I2(static_cast<int16_t>(sum));
    return Variant::I4(static_cast<int32_t>(sum));
  }
  // Two UI4 values stay UI4 while non-negative and in range; UINT32_MAX+1 becomes R8 4294967296.
  if (a.type() == VT_UI4 && b.type() == VT_UI4) {
    if (fits_ui4()) return Variant::UI4(static_cast<uint32_t>(sum));
    return Variant::R8(static_cast<double>(sum));
  }
  // A UI4 mixed with a signed type prefers I4, then UI4, then R8: UI4 5 plus I4 -7 gives I4 -2,
  // and UI4 4000000000 plus I2 1 gives UI4 4000000001.
  if (a.type() == VT_UI4 || b.type() == VT_UI4) {
    if (fits_i4()) return Variant::I4(static_cast<int32_t>(sum));
    if (fits_ui4()) return Variant::UI4(static_cast<uint32_t>(sum));
    return Variant::R8(static_cast<double>(sum));
  }
  // The remaining pairs include an I4 and no UI4: INT32_MAX+1 becomes R8.
  if (fits_i4()) return Variant::I4(static_cast<int32_t>(sum));
  return Variant::R8(static_cast<double>(sum));
}

}  // namespace

HRESULT VarAdd(const Variant& left, const Variant& right, Variant* result) {
  if (!result) return E_POINTER;
  // Arrays are checked before null, so an array plus null is a type mismatch and not null.
  if (left.IsArray() || right.IsArray()) return DISP_E_TYPEMISMATCH;
  if (left.IsNull() || right.IsNull()) {
    *result = Variant::Null();
    return S_OK;
  }
  if (left.IsEmpty() && right.IsEmpty()) {
    *result = Variant::I2(0);
    return S_OK;
  }
  // The other operand passes through unchanged, except that a bool becomes I2 -1 or 0.
  if (left.IsEmpty()) {
    *result = right.type() == VT_BOOL ? Variant::I2(right.boolean() ? -1 : 0) : right;
    return S_OK;
  }
  // Swapping the operands lets the left-empty branch handle a right-side empty as well.
  if (right.IsEmpty()) return VarAdd(right, left, result);
  // Two strings concatenate before any numeric parsing is tried, so "1"+"2" gives "12", not 3.
  if (left.IsString() && right.IsString()) {
    *result = Variant::String(left.str() + right.str());
    return S_OK;
  }
  if (IsIntegral(left.type()) && IsIntegral(right.type())) {
    *result = AddIntegers(left, right);
    return S_OK;
  }
  std::optional<double> a = left.ToDouble();
  std::optional<double> b = right.ToDouble();
  // A string that does not parse as a number gives nullopt here, so "x"+1 is a type mismatch.
  if (!a || !b) return DISP_E_TYPEMISMATCH;
  double sum = *a + *b;
  // The sum stays R4 only when an R4 meets nothing wider (no R8, string, I4 or UI4) and fits a
  // float: R4 1.5 plus I2 2 gives R4 3.5, while R4 1.5 plus I4 2 gives R8 3.5.
  bool has_r4 = left.type() == VT_R4 || right.type() == VT_R4;
  bool wide_int = left.type() == VT_I4 || left.type() == VT_UI4 || right.type() == VT_I4 ||
                  right.type() == VT_UI4;
  bool has_r8 = left.type() == VT_R8 || right.type() == VT_R8 || left.IsString() ||
                right.IsString();
  if (has_r4 && !has_r8 && !wide_int && std::fabs(sum) <= std::numeric_limits<float>::max()) {
    *result = Variant::R4(static_cast<float>(sum));
  } else {
    *result = Variant::R8(sum);
  }
  return S_OK;
}

}  // namespace qelix::com
