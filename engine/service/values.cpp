/*
 * Answers GetDWValue's per-database numbers from a DatabaseEntry's fields, from file sizes on
 * disk, and from the header record's last-modification text. FileTimeFromLastModTime turns that
 * text into 100-nanosecond ticks since 1601. A 64-bit quantity is served as separate low and high
 * codes, and each call computes the value afresh. FirstDataWord reduces a variant to one 32-bit
 * word for the log.
 */
#include "engine/service/values.h"

#include <cstdio>
#include <cstring>

#include "engine/service/catalogue.h"
#include "engine/service/engine_hooks.h"
#include "engine/storage/page_format.h"
#include "qelix/engine/codes.h"

namespace qelix::service {

namespace {

uint64_t CompanionSize(const DatabaseEntry& entry, const char* ext) {
  return storage::DatabaseFiles::FileSize(storage::CompanionPath(FsPath(entry.path), ext));
}

uint64_t MainFileSize(const DatabaseEntry& entry) {
  return storage::DatabaseFiles::FileSize(FsPath(entry.path));
}

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysSince1601(int year, int month, int day) {
  // Counting years from March puts the leap day at the end of the year. For example, 1970-01-01
  // becomes year 1969 and day-of-year 306, the sum below reaches 719468 so days_since_1970 is 0,
  // and the result is 134774.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days_since_1970 = era * 146097 + doe - 719468;
  return days_since_1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

// Uses the header record the entry already holds, or reads it from the main file into scratch;
// gives 0 when that fails or the member is missing or not a string.
uint64_t LastModTime(DatabaseEntry& entry) {
  storage::RecordObject scratch;
  const storage::RecordObject* header = entry.header_record();
  if (!header) {
    if (!storage::DatabaseFiles::ReadHeaderRecordOf(FsPath(entry.path), &scratch)) return 0;
    header = &scratch;
  }
  const storage::RecordMember* m = header->FindMember(engine::value_name::kLastModTime);
  if (!m || m->type != storage::MemberType::kString) return 0;
  return FileTimeFromLastModTime(m->string);
}

}  // namespace

uint64_t FileTimeFromLastModTime(const std::string& text) {
  short day = 0, month = 0, year = 0, hour = 0, minute = 0;
  if (std::sscanf(text.c_str(), "%hd.%hd.%hd %hd:%hd", &day, &month, &year, &hour, &minute) != 5)
    return 0;
  // February is allowed 29 days here; the leap test below then rejects 29 February of common years
  // such as 1900, which is divisible by 100 but not by 400.
  static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
      day > kDaysInMonth[month - 1] || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return 0;
  int64_t seconds = DaysSince1601(year, month, day) * 86400 + hour * 3600 + minute * 60;
  // Ticks of 100 ns: 01.01.1970 00:00 is 134774 days, 11644473600 s, 116444736000000000 ticks.
  return static_cast<uint64_t>(seconds) * 10000000u;
}

uint32_t DatabaseNumber(DatabaseEntry& entry, uint32_t code) {
  namespace value = engine::value;
  auto low = [](uint64_t v) { return static_cast<uint32_t>(v); };
  auto high = [](uint64_t v) { return static_cast<uint32_t>(v >> 32); };
  switch (code) {
    case value::kStatus: return entry.status | (entry.userCount > 0 ? KVR_FLAG_USED : 0u);
    case value::kIndexProgress: return entry.indexProgress;
    case value::kVocabularyProgress: return entry.vocabularyProgress;
    case value::kIndexLoaded: return entry.indexLoaded ? 1 : 0;
    case value::kStage: return entry.stage;
    case value::kUsers: return entry.userCount;
    case value::kSaveFailed: return entry.files && entry.files->save_failed() ? 1 : 0;
    case value::kMainFileSizeLow: return low(MainFileSize(entry));
    case value::kMainFileSizeHigh: return high(MainFileSize(entry));
    case value::kVocabularyFileSize: return low(CompanionSize(entry, storage::kVocabularyExt));
    case value::kIndexFileSizeLow: return low(CompanionSize(entry, storage::kIndexExt));
    case value::kIndexFileSizeHigh: return high(CompanionSize(entry, storage::kIndexExt));
    case value::kLastModTimeLow: return low(LastModTime(entry));
    case value::kLastModTimeHigh: return high(LastModTime(entry));
    case value::kDataRecords:
    case value::kDataBytesLow:
    case value::kDataBytesHigh: {
      uint32_t records = 0;
      uint64_t bytes = 0;
      DataStorageTotals(entry, &records, &bytes);
      return code == value::kDataRecords ? records : code == value::kDataBytesLow ? low(bytes) : high(bytes);
    }
    // Half the main file size plus a fixed amount, truncated to 32 bits; a 1,000,000-byte file
    // gives 500000 + 204800 = 704800.
    case value::kIndexBuildMemory: return low(MainFileSize(entry) / 2 + 204800);
    case value::kVocabularyBuildMemory: return entry.is_open() ? 61404800u : 0u;
    default: return 0;
  }
}

uint32_t FirstDataWord(const com::Variant& value) {
  switch (value.type()) {
    // Going through uint16_t keeps a negative short from sign-extending: -1 gives 0xFFFF, not
    // 0xFFFFFFFF.
    case com::VT_I2: return static_cast<uint16_t>(value.i2());
    case com::VT_I4: return static_cast<uint32_t>(value.i4());
    case com::VT_UI4: return value.ui4();
    case com::VT_BOOL: return value.boolean() ? 0xFFFFu : 0u;
    case com::VT_R4: {
      float f = value.r4();
      uint32_t w;
      std::memcpy(&w, &f, 4);
      return w;
    }
    // The raw IEEE bits are copied, not converted, and only their low 32 bits remain, so 1.0
    // (0x3FF0000000000000) shows as 0.
    case com::VT_R8: {
      double d = value.r8();
      uint64_t w;
      std::memcpy(&w, &d, 8);
      return static_cast<uint32_t>(w);
    }
    default: return 0;
  }
}

}  // namespace qelix::service
