/*
 * Checks VarAdd against a table of automation addition cases, then checks that Variant's typed
 * accessors and conversions answer a zero, an empty value or nullopt when the held type does not
 * match. The cases cover integer widening on overflow, R4 mixed with integers, bool counted as -1,
 * string concatenation, numeric strings, empty as the neutral value and null absorbing. A failing
 * case is named in the message by its `what` text.
 */
#include <gtest/gtest.h>

#include "common/com/variant.h"

namespace qelix::com {
namespace {

struct AddCase {
  const char* what;
  Variant left, right;
  HRESULT hr;
  Variant sum;
};

TEST(VarAddTest, FollowsAutomationRules) {
  // Worked sums: 32000+1000=33000 exceeds the I2 range and becomes I4; INT32_MAX+1 becomes R8
  // 2147483648; a UI4 sum stays UI4 up to UINT32_MAX and becomes R8 past it; true counts as -1, so
  // true+5 gives I2 4; R4 stays R4 only beside I2, and beside I4 gives R8.
  const AddCase cases[] = {
      {"i4+i4", Variant::I4(2), Variant::I4(3), S_OK, Variant::I4(5)},
      {"i2 overflow widens", Variant::I2(32000), Variant::I2(1000), S_OK, Variant::I4(33000)},
      {"i4 overflow widens", Variant::I4(INT32_MAX), Variant::I4(1), S_OK,
       Variant::R8(2147483648.0)},
      {"ui4 sums stay ui4", Variant::UI4(4000000000u), Variant::UI4(1), S_OK,
       Variant::UI4(4000000001u)},
      {"ui4 overflow widens", Variant::UI4(UINT32_MAX), Variant::UI4(1), S_OK,
       Variant::R8(4294967296.0)},
      {"r4+i2", Variant::R4(1.5f), Variant::I2(2), S_OK, Variant::R4(3.5f)},
      {"r4+i4 gives r8", Variant::R4(1.5f), Variant::I4(2), S_OK, Variant::R8(3.5)},
      {"bool is -1", Variant::Bool(true), Variant::I2(5), S_OK, Variant::I2(4)},
      {"strings concatenate", Variant::String("ab"), Variant::String("cd"), S_OK,
       Variant::String("abcd")},
      {"numeric string adds", Variant::String("2.5"), Variant::I4(1), S_OK, Variant::R8(3.5)},
      {"text plus number", Variant::String("x"), Variant::I4(1), DISP_E_TYPEMISMATCH, Variant()},
      {"empty is neutral", Variant(), Variant::String("s"), S_OK, Variant::String("s")},
      {"empty+empty", Variant(), Variant(), S_OK, Variant::I2(0)},
      {"null absorbs", Variant::Null(), Variant::I4(1), S_OK, Variant::Null()},
      {"arrays refused", Variant::UI1Array({1}), Variant::I4(1), DISP_E_TYPEMISMATCH, Variant()},
  };
  // The expected sum is compared only for successful cases; what VarAdd leaves in `out` on failure
  // is not checked.
  for (const AddCase& c : cases) {
    Variant out;
    EXPECT_EQ(VarAdd(c.left, c.right, &out), c.hr) << c.what;
    if (c.hr == S_OK) {
      EXPECT_EQ(out, c.sum) << c.what << " type " << out.type();
    }
  }
  // A null result pointer is refused before either operand is looked at.
  EXPECT_EQ(VarAdd(Variant(), Variant(), nullptr), E_POINTER);
}

TEST(VariantTest, AccessorsAnswerZeroForOtherTypes) {
  Variant s = Variant::String("text");
  EXPECT_EQ(s.i4(), 0);
  EXPECT_TRUE(s.ui1_array().empty());
  EXPECT_EQ(s.bytes(), nullptr);
  Variant a = Variant::UI1Array({1, 2, 3});
  EXPECT_EQ(a.type(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(a.byte_count(), 3u);
  EXPECT_EQ(a.str(), "");
  EXPECT_FALSE(a.ToDouble());
  // "12x" fails because of trailing text, and "1.5" fails because it is not integral, even though
  // both start with digits.
  EXPECT_EQ(Variant::String("12x").ToInt64(), std::nullopt);
  EXPECT_EQ(Variant::String("1.5").ToInt64(), std::nullopt);
  EXPECT_EQ(Variant::String("12").ToInt64(), 12);
}

}  // namespace
}  // namespace qelix::com
