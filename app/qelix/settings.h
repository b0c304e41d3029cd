// The search application's persistent settings: the user hive key
// "Software\KVRmachine\Settings" (every value, with the stored encodings)
// and the viewers table "Software\KVRmachine\FileViewers" of the machine
// hive. Load never fails: absent or malformed values read as defaults.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::app {

inline constexpr const char* kSettingsKey = "Software\\KVRmachine\\Settings";
inline constexpr const char* kViewersKey = "Software\\KVRmachine\\FileViewers";

// Carriage-return modes of the text view.
enum CrMode : int { kCrLineBreak = 0, kCrBar = 1, kCrBlank = 2 };
// Picture modes of the text view.
enum PictureMode : int { kPicturesHidden = 0, kPictureLinks = 1, kPicturesShown = 2 };

// "CreateFlags" bits.
inline constexpr uint32_t kCreateCorrectMultilanguage = 0x1000;
inline constexpr uint32_t kCreateDeleteWordBreaks = 0x2000;
inline constexpr uint32_t kCreateAutoRecoding = 0x4000;
inline constexpr uint32_t kCreateFlagsMask = 0x7000;
// "CreateFlags" when the user has not set it: automatic Russian recoding.
inline constexpr uint32_t kDefaultCreateFlags = kCreateAutoRecoding;

inline constexpr uint32_t kDefaultMarkColor = 255;  // COLORREF 0x00BBGGRR: red
inline constexpr uint32_t kMaxSearchDistance = 100;

// The 60-byte font record of "TextViewFont": five little-endian 32-bit
// numbers, eight bytes and a 32-byte NUL-padded face name.
struct LogFont {
  int32_t height = -16;  // negative: character height in pixels
  int32_t width = 0, escapement = 0, orientation = 0;
  int32_t weight = 400;
  uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 204;
  uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
  std::string face;  // at most 31 bytes are stored

  friend bool operator==(const LogFont&, const LogFont&) = default;
};
inline constexpr size_t kLogFontBytes = 60;
std::string EncodeLogFont(const LogFont& font);
std::optional<LogFont> DecodeLogFont(std::string_view bytes);

// "ViewFlags": bits 0-1 the carriage-return mode, bits 2-3 the picture mode.
uint32_t EncodeViewFlags(int cr_mode, int picture_mode);
void DecodeViewFlags(uint32_t flags, int* cr_mode, int* picture_mode);

// The distance slider: position 0..100 ↔ distance 10^(p × 0.02) (1..100).
uint32_t DistanceFromSlider(int position);
int SliderFromDistance(uint32_t distance);

struct Settings {
  uint32_t regime = 1;
  uint32_t process_pict = 0;
  int cr_mode = kCrLineBreak;
  int picture_mode = kPictureLinks;
  std::optional<LogFont> font;  // none: the view's own font
  uint32_t search_dist = 5;     // 1..100
  std::string database_path;    // always ends with "/"
  bool check_pages = true;      // stored negated as "NoCheckPages"
  uint32_t mark_color = kDefaultMarkColor;
  uint32_t create_flags = 0;
  std::map<uint32_t, std::string> viewers;  // document type code → viewer program
};

// Reads both tables; `type_codes` names the "Type%d" viewer values to read.
Settings LoadSettings(const std::vector<uint32_t>& type_codes);
// Writes both tables (and creates the settings key in both hives).
// Answers 0 or an errno value.
int SaveSettings(const Settings& settings);

// QELIX_HOME/databases/: where new databases go unless set otherwise.
std::string DefaultDatabasePath();

}  // namespace qelix::app
