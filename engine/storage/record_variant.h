// Conversions between record members and automation values. Member text
// is Windows-1251 inside; variant strings are UTF-8.
#pragma once

#include <string_view>

#include "common/com/variant.h"
#include "engine/storage/record_object.h"

namespace qelix::storage {

// A member named `name` (Windows-1251) from an automation value: I2, I4
// and UI4 become integers, R4 and R8 reals, strings text cut to 255
// bytes, a truth value the integer -1 or 0 (length 1); anything else the
// integer 0.
RecordMember MemberFromVariant(std::string_view name, const com::Variant& value);

// A string member as a string (expanded through `record` unless `plain`),
// a real as R8, every other member as I4.
com::Variant MemberToVariant(const RecordObject& record, const RecordMember& member, bool plain);

}  // namespace qelix::storage
