/*
 * Reads and writes the application's settings in two registry hives and converts values between
 * their stored forms and the in-memory Settings. LoadSettings reads the current-user and
 * local-machine hives, replacing a hive that fails to read with an empty one, so each absent value
 * keeps its default. SaveSettings writes the viewer table into the machine hive first and then
 * every user value. The font record, view flags and slider distance each have an encode/decode
 * pair. Each pair is meant to round-trip, so a value saved and loaded again comes back unchanged.
 */
#include "app/qelix/settings.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "common/draxil/le_bytes.h"
#include "common/registry/registry.h"

namespace qelix::app {

namespace {

using registry::Hive;
using registry::HiveData;
using registry::Value;

// Appends the value low byte first, e.g. -16 becomes F0 FF FF FF.
void PutLe32(std::string& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Reads four bytes at `at` through draxil::Le32 and reinterprets the unsigned result as signed,
// undoing PutLe32.
int32_t GetLe32(std::string_view bytes, size_t at) {
  return static_cast<int32_t>(
      draxil::Le32(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), at));
}

// Empty when the settings key has no value of that name or AsDword yields none, so callers fall
// back with value_or.
std::optional<uint32_t> Dword(const HiveData& hive, const char* name) {
  const Value* value = hive.Get(kSettingsKey, name);
  return value ? value->AsDword() : std::nullopt;
}

}  // namespace

// Lays out 20 bytes of numbers, 8 single bytes and 32 bytes of face, 60 in all (kLogFontBytes).
// Cutting the face to 31 bytes leaves at least one NUL at the end.
std::string EncodeLogFont(const LogFont& font) {
  std::string out;
  for (int32_t v : {font.height, font.width, font.escapement, font.orientation, font.weight}) PutLe32(out, v);
  for (uint8_t b : {font.italic, font.underline, font.strike_out, font.char_set, font.out_precision,
                    font.clip_precision, font.quality, font.pitch_and_family})
    out += static_cast<char>(b);
  std::string face = font.face.substr(0, 31);
  face.resize(32, '\0');
  out += face;
  return out;
}

// Any size other than 60 is rejected, so a truncated or foreign record leaves the font unset. The
// face runs to the first NUL, or all 32 bytes when none is found.
std::optional<LogFont> DecodeLogFont(std::string_view bytes) {
  if (bytes.size() != kLogFontBytes) return std::nullopt;
  LogFont font;
  font.height = GetLe32(bytes, 0);
  font.width = GetLe32(bytes, 4);
  font.escapement = GetLe32(bytes, 8);
  font.orientation = GetLe32(bytes, 12);
  font.weight = GetLe32(bytes, 16);
  uint8_t* fields[] = {&font.italic, &font.underline, &font.strike_out, &font.char_set,
                       &font.out_precision, &font.clip_precision, &font.quality, &font.pitch_and_family};
  for (size_t i = 0; i < 8; ++i) *fields[i] = static_cast<uint8_t>(bytes[20 + i]);
  std::string_view face = bytes.substr(28, 32);
  font.face = std::string(face.substr(0, std::min(face.find('\0'), face.size())));
  return font;
}

// Line break stores 0 and picture links store 8, e.g. bar with pictures shown gives 3 | 12 = 15.
uint32_t EncodeViewFlags(int cr_mode, int picture_mode) {
  const uint32_t cr = cr_mode == kCrBar ? 3 : cr_mode == kCrBlank ? 2 : 0;
  const uint32_t picture = picture_mode == kPicturesHidden ? 4 : picture_mode == kPicturesShown ? 12 : 8;
  return cr | picture;
}

void DecodeViewFlags(uint32_t flags, int* cr_mode, int* picture_mode) {
  // A zero word decodes to line breaks and picture links, the Settings defaults. A carriage-return
  // value of 1 also reads as line break.
  const uint32_t cr = flags & 3, picture = flags & 12;
  *cr_mode = cr == 3 ? kCrBar : cr == 2 ? kCrBlank : kCrLineBreak;
  *picture_mode = picture == 4 ? kPicturesHidden : picture == 12 ? kPicturesShown : kPictureLinks;
}

// Clamps to 0..100 before the power, e.g. position 35 gives 10^0.7 ≈ 5.01 → 5 and position 100
// gives 100.
uint32_t DistanceFromSlider(int position) {
  if (position < 0) position = 0;
  if (position > 100) position = 100;
  // A small bias keeps exact powers of ten (p = 50, 100) from falling short.
  const auto d = static_cast<uint32_t>(std::pow(10.0, position * 0.02) + 1e-9);
  return d & 0xFF;
}

int SliderFromDistance(uint32_t distance) {
  if (distance < 1) distance = 1;
  if (distance > kMaxSearchDistance) distance = kMaxSearchDistance;
  // The first position that reaches the distance, so that a stored
  // distance comes back from the slider unchanged where the slider can
  // show it (5 → 35 → 5, where truncating the position gave 34 → 4).
  return static_cast<int>(std::ceil(50.0 * std::log10(static_cast<double>(distance)) - 1e-9));
}

std::string DefaultDatabasePath() { return registry::QelixHome() + "/databases/"; }

Settings LoadSettings(const std::vector<uint32_t>& type_codes) {
  Settings s;
  HiveData user, machine;
  // A hive that cannot be read counts as empty, so every value below takes its default and loading
  // never fails.
  if (registry::Read(Hive::kCurrentUser, &user) != 0) user = HiveData();
  if (registry::Read(Hive::kLocalMachine, &machine) != 0) machine = HiveData();

  if (auto v = Dword(user, "Regime")) s.regime = *v;
  if (auto v = Dword(user, "ProcessPict")) s.process_pict = *v;
  DecodeViewFlags(Dword(user, "ViewFlags").value_or(0), &s.cr_mode, &s.picture_mode);
  if (const Value* font = user.Get(kSettingsKey, "TextViewFont"); font && font->type == registry::REG_BINARY)
    s.font = DecodeLogFont(font->data);
  // An out-of-range stored distance is pulled into 1..100, e.g. 0 → 1, 500 → 100.
  if (auto v = Dword(user, "SearchDist")) s.search_dist = std::clamp<uint32_t>(*v, 1, kMaxSearchDistance);
  if (const Value* path = user.Get(kSettingsKey, "DataBasePath"); path && path->type == registry::REG_SZ)
    s.database_path = path->data.substr(0, 260);
  if (s.database_path.empty()) s.database_path = DefaultDatabasePath();
  // Guarantees the trailing "/" that Settings promises; an empty path has already been replaced by
  // the default folder.
  if (s.database_path.back() != '/') s.database_path += '/';
  // The stored flag is negated: absent or 0 means pages are checked.
  s.check_pages = Dword(user, "NoCheckPages").value_or(0) == 0;
  s.mark_color = Dword(user, "TextMarkColor").value_or(kDefaultMarkColor);
  // A stored 0 reads as the default red, just as an absent value does.
  if (s.mark_color == 0) s.mark_color = kDefaultMarkColor;
  s.create_flags = Dword(user, "CreateFlags").value_or(kDefaultCreateFlags);

  // Only the codes passed in are looked up, and empty program strings are skipped, so viewers
  // holds just non-empty entries.
  for (uint32_t code : type_codes) {
    const Value* viewer = machine.Get(kViewersKey, "Type" + std::to_string(code));
    if (viewer && viewer->type == registry::REG_SZ && !viewer->data.empty())
      s.viewers[code] = viewer->data.substr(0, 260);
  }
  return s;
}

// Values are only set, never removed. A viewer missing from the map, or an unset font, leaves what
// the hive already holds.
int SaveSettings(const Settings& s) {
  const int machine = registry::Update(Hive::kLocalMachine, [&](HiveData& hive) {
    hive.CreateKey(kSettingsKey);
    for (const auto& [code, program] : s.viewers)
      hive.Set(kViewersKey, "Type" + std::to_string(code), Value::String(program));
    return true;
  });
  const int user = registry::Update(Hive::kCurrentUser, [&](HiveData& hive) {
    hive.Set(kSettingsKey, "Regime", Value::Dword(s.regime));
    hive.Set(kSettingsKey, "ProcessPict", Value::Dword(s.process_pict));
    hive.Set(kSettingsKey, "ViewFlags", Value::Dword(EncodeViewFlags(s.cr_mode, s.picture_mode)));
    if (s.font) hive.Set(kSettingsKey, "TextViewFont", Value::Binary(EncodeLogFont(*s.font)));
    hive.Set(kSettingsKey, "SearchDist", Value::Dword(s.search_dist));
    std::string path = s.database_path.empty() ? DefaultDatabasePath() : s.database_path;
    if (path.back() != '/') path += '/';
    hive.Set(kSettingsKey, "DataBasePath", Value::String(path));
    hive.Set(kSettingsKey, "NoCheckPages", Value::Dword(s.check_pages ? 0 : 1));
    hive.Set(kSettingsKey, "TextMarkColor", Value::Dword(s.mark_color));
    hive.Set(kSettingsKey, "CreateFlags", Value::Dword(s.create_flags));
    return true;
  });
  // Both hives are always written. The machine hive's error takes precedence, so 0 means both
  // updates succeeded.
  return machine != 0 ? machine : user;
}

}  // namespace qelix::app
