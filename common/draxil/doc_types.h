// Document type codes stored by the retrieval library's readers in the
// request record and shown by the search application.
#pragma once

#include <cstdint>

namespace qelix::draxil {

inline constexpr uint32_t kTypeText = 0x10103;
inline constexpr uint32_t kTypeRtf = 0x10102;
inline constexpr uint32_t kTypeWord = 0x10101;
inline constexpr uint32_t kTypeExcel = 0x10101;  // shares the Word code
inline constexpr uint32_t kTypePowerPoint = 0x10104;
inline constexpr uint32_t kTypeHtml = 0x10201;
inline constexpr uint32_t kTypeMht = 0x10107;
inline constexpr uint32_t kTypeEml = 0x10108;
inline constexpr uint32_t kTypePdf = 0x10601;
inline constexpr uint32_t kTypeDjvu = 0x10106;
inline constexpr uint32_t kTypeZip = 0x10D88;

}  // namespace qelix::draxil
