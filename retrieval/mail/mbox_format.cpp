/*
 * Parses mbox envelope lines and undoes the format's ">From " quoting. EnvelopeTime splits a line
 * into words and looks for a weekday followed by month, day, clock and a year within the next two
 * words. It then turns that local wall-clock time into UTC seconds through DaysFromCivil and
 * LocalToUtc. UnquoteFromLines rewrites a text buffer in place, compacting lines with memmove once
 * the first quoted line is found.
 */
#include "retrieval/mail/mbox_format.h"

#include <cstring>
#include <ctime>
#include <vector>

namespace qelix::mail {
namespace {

constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Index in a seven-name table, or -1 when absent; the comparison is case-sensitive.
int IndexOf(std::string_view word, const std::string_view (&names)[7]) {
  for (int i = 0; i < 7; ++i) if (word == names[i]) return i;
  return -1;
}

int MonthOf(std::string_view word) {
  for (int i = 0; i < 12; ++i) if (word == kMonths[i]) return i;
  return -1;
}

// Accepts only 1 to 4 ASCII digits. *value is written even when out of range, but the result is
// then false, so callers must check it.
bool Number(std::string_view s, int min, int max, int* value) {
  if (s.empty() || s.size() > 4) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return v >= min && v <= max;
}

// "hh:mm" or "hh:mm:ss".
bool Clock(std::string_view s, std::tm* t) {
  // Seconds are read first and default to 0; 60 is allowed. e.g. "09:05:07": first=2, second=5,
  // hours "09", minutes "05", seconds "07"; "09:05" leaves seconds at 0.
  const size_t first = s.find(':');
  if (first == std::string_view::npos) return false;
  const size_t second = s.find(':', first + 1);
  int seconds = 0;
  if (second != std::string_view::npos && !Number(s.substr(second + 1), 0, 60, &seconds)) return false;
  const std::string_view minutes = s.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  if (!Number(s.substr(0, first), 0, 23, &t->tm_hour) || !Number(minutes, 0, 59, &t->tm_min)) return false;
  t->tm_sec = seconds;
  return true;
}

// Days since 1970-01-01 of a date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Counts years from March so the leap day falls last. e.g. 2024-03-04: era 5, yearOfEra 24,
  // dayOfYear 3, dayOfEra 24*365+6+3 = 8769, result 5*146097+8769-719468 = 19786.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// A local wall-clock time as seconds since 1970 UTC. (mktime would do, but
// it looks at the zone file on every call, and a listing calls this for
// every message.)
int64_t LocalToUtc(int year, int month, int day, int secondOfDay) {
  // Reads the wall-clock time as if it were UTC, then subtracts the zone offset in force at that
  // instant; e.g. 12:06 in a UTC+3 zone gives tm_gmtoff 10800 and so 09:06 UTC.
  const int64_t asUtc = DaysFromCivil(year, month, day) * 86400 + secondOfDay;
  const std::time_t t = static_cast<std::time_t>(asUtc);
  std::tm local{};
  // If localtime_r fails, the time is kept as if the zone were UTC.
  return localtime_r(&t, &local) != nullptr ? asUtc - local.tm_gmtoff : asUtc;
}

}  // namespace

std::optional<int64_t> EnvelopeTime(std::string_view line) {
  if (!line.starts_with("From ")) return std::nullopt;
  // At most 12 words are collected; blanks, tabs and CR separate them.
  std::vector<std::string_view> words;
  for (size_t pos = 5; pos < line.size() && words.size() < 12;) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    const size_t end = line.find_first_of(" \t\r", pos);
    if (pos < line.size()) words.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    pos = end == std::string_view::npos ? line.size() : end;
  }
  // The sender, then "Www Mmm dd hh:mm[:ss]" and the year, perhaps after a zone.
  for (size_t i = 1; i + 3 < words.size(); ++i) {
    // Word 0 is the sender and is never taken as a weekday. The first weekday word decides: if a
    // valid date does not follow it, the line is rejected rather than searched further.
    if (IndexOf(words[i], kWeekdays) < 0) continue;
    std::tm t{};
    t.tm_mon = MonthOf(words[i + 1]);
    if (t.tm_mon < 0 || !Number(words[i + 2], 1, 31, &t.tm_mday) || !Clock(words[i + 3], &t)) return std::nullopt;
    // The year may be the next word or, after a zone word, the one after; e.g. in "From a Mon Mar
    // 4 12:06:10 +0300 2024", 2024 is found at i+5.
    for (size_t y = i + 4; y < words.size() && y <= i + 5; ++y) {
      int year = 0;
      if (!Number(words[y], 1900, 9999, &year)) continue;
      return LocalToUtc(year, t.tm_mon + 1, t.tm_mday, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// First finds the earliest quoted line without touching the text, then rewrites only from that
// line's start on.
void UnquoteFromLines(std::string* text, size_t from) {
  std::string& s = *text;
  // Lines without a ">From " need no work: find the first one that has one.
  size_t first = s.find(">From ", from);
  // A match counts only at a line start, perhaps after more '>' characters; a ">From " inside a
  // line is passed over.
  while (first != std::string::npos) {
    size_t start = first;
    while (start > from && s[start - 1] == '>') --start;
    if (start == from || s[start - 1] == '\n') break;
    first = s.find(">From ", first + 1);
  }
  if (first == std::string::npos) return;
  // Copying starts at the start of the first quoted line; everything before it stays in place.
  size_t out = first;
  while (out > from && s[out - 1] != '\n') --out;
  for (size_t in = out; in < s.size();) {
    // `in` is at the start of a line.
    size_t quotes = 0;
    while (in + quotes < s.size() && s[in + quotes] == '>') ++quotes;
    // Any run of '>' before "From " loses exactly one, e.g. ">>From x" becomes ">From x"; other
    // lines are copied unchanged.
    if (quotes > 0 && s.compare(in + quotes, 5, "From ") == 0) ++in;  // drop one ">"
    const size_t end = s.find('\n', in);
    const size_t next = end == std::string::npos ? s.size() : end + 1;
    // out is never after in, so each line moves left or stays put, and memmove handles the
    // overlap.
    if (out != in) std::memmove(&s[out], &s[in], next - in);
    out += next - in;
    in = next;
  }
  s.resize(out);
}

}  // namespace qelix::mail
