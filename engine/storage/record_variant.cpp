/*
 * Converts automation values to record members and back. Numeric types map onto integer or real
 * members, and strings cross between UTF-8 and Windows-1251. A string member read back is expanded
 * through its record unless plain is asked for.
 */
#include "engine/storage/record_variant.h"

#include "common/text/text.h"

namespace qelix::storage {

RecordMember MemberFromVariant(std::string_view name, const com::Variant& value) {
  switch (value.type()) {
    case com::VT_I2:
      return RecordMember::Integer(name, value.i2());
    case com::VT_I4:
      return RecordMember::Integer(name, value.i4());
    case com::VT_UI4:
      // Values above INT32_MAX wrap, so 3000000000 is stored as -1294967296.
      return RecordMember::Integer(name, static_cast<int32_t>(value.ui4()));
    case com::VT_R4:
      return RecordMember::Real(name, value.r4());
    case com::VT_R8:
      return RecordMember::Real(name, value.r8());
    case com::VT_BSTR:
      return RecordMember::String(name, text::Utf8ToCp1251(value.str()));
    case com::VT_BOOL: {
      // True is stored as -1 with length 1, which marks the integer as a truth value.
      RecordMember m = RecordMember::Integer(name, value.boolean() ? -1 : 0);
      m.length = 1;
      return m;
    }
    default:
      return RecordMember::Integer(name, 0);
  }
}

com::Variant MemberToVariant(const RecordObject& record, const RecordMember& member, bool plain) {
  switch (member.type) {
    case MemberType::kString:
      return com::Variant::String(
          text::Cp1251ToUtf8(plain ? member.string : record.ExpandedValue(member)));
    case MemberType::kReal:
      return com::Variant::R8(member.real);
    case MemberType::kInteger:
      break;
  }
  return com::Variant::I4(member.integer);
}

}  // namespace qelix::storage
