/*
 * Tests the path helpers with fixed cases. SrcAttribute is tried on quoted, unquoted, padded and
 * missing values; PicturePath on joining, dot resolution and the database prefix; MakeLinkRecord
 * on byte layout and the longest path that fits.
 */
#include "retrieval/html/picture_path.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qelix::html {
namespace {

// An unquoted value ends at a blank, and a quoted one is trimmed. An unclosed quote runs to the
// end. data-src, srcset and a value spelled "src" are not the attribute, while an empty value
// after "=" gives "" rather than nullopt.
TEST(SrcAttribute, ValueForms) {
  struct Case {
    const char* tag;
    const char* src;  // nullptr: no src attribute
  } cases[] = {
      {"<img src=\"a b.png\"", "a b.png"},
      {"<img SRC='pic.gif' alt=x", "pic.gif"},
      {"<img src = plain.jpg width=3", "plain.jpg"},
      {"<img src=\" padded.png \"", "padded.png"},
      {"<img src=my%20pic%20.png", "my pic .png"},
      {"<img alt=x src=\"unclosed.png", "unclosed.png"},
      {"<img data-src=no.png srcset=\"a 2x\"", nullptr},
      {"<img alt=src", nullptr},
      {"<img src=", ""},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> src = SrcAttribute(c.tag);
    if (c.src == nullptr) {
      EXPECT_FALSE(src.has_value()) << c.tag;
    } else {
      ASSERT_TRUE(src.has_value()) << c.tag;
      EXPECT_EQ(*src, c.src) << c.tag;
    }
  }
}

// "../../../../c.png" climbs four levels from a three-folder path, which empties it. A src holding
// ":" is not joined. For a database page, "kvr:" and the database name are dropped; a bare "kvr:"
// stays as written.
TEST(PicturePath, JoinsResolvesAndStripsTheDatabasePrefix) {
  struct Case {
    const char* document;
    const char* src;
    const char* path;
  } cases[] = {
      {"/home/u/docs/page.html", "img/a.png", "/home/u/docs/img/a.png"},
      {"/home/u/docs/page.html", "./img/../b.png", "/home/u/docs/b.png"},
      {"/home/u/docs/page.html", "../../../../c.png", ""},  // climbs above the root
      {"/home/u/docs/page.html", "/srv/pics/d.png", "/srv/pics/d.png"},
      {"/home/u/docs/page.html", "http://host/e.png", "http://host/e.png"},
      {"C:\\docs\\page.htm", "img\\f.png", "C:\\docs\\img\\f.png"},
      {"C:\\docs\\sub\\page.htm", "..\\g.png", "C:\\docs\\g.png"},
      {"page.htm", "h.png", "h.png"},
      // A page stored in a database: the prefix and the database name go.
      {"kvr:\\MyBase\\docs\\page.htm", "img/i.png", "docs\\img/i.png"},
      {"kvr:/MyBase/docs/page.htm", "../j.png", "j.png"},
      {"/docs/page.htm", "kvr:\\Other\\k.png", "k.png"},
      {"/docs/page.htm", "kvr:", "kvr:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PicturePath(c.document, c.src), c.path) << c.document << " + " << c.src;
  }
}

TEST(LinkRecord, LayoutAndTooLongPaths) {
  const std::optional<LinkRecord> record = MakeLinkRecord("/docs/pic.png");
  ASSERT_TRUE(record.has_value());
  // Flags 0x10 fill bytes 0 to 3. 269 = 0x010D, stored low byte first in bytes 4 to 7.
  const uint8_t header[8] = {0x10, 0, 0, 0, 0x0D, 0x01, 0, 0};  // flags 0x10, length 269
  EXPECT_EQ(std::memcmp(record->data(), header, 8), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(record->data() + 8), "/docs/pic.png");
  // Past the 13 path characters, the NUL and the rest of the field are all zero.
  for (size_t i = 8 + 13; i < record->size(); ++i) ASSERT_EQ((*record)[i], 0) << i;

  // 260 characters plus the NUL fill the 261-byte field exactly; 261 characters do not fit.
  EXPECT_TRUE(MakeLinkRecord(std::string(260, 'a')).has_value());
  EXPECT_FALSE(MakeLinkRecord(std::string(261, 'a')).has_value());
}

}  // namespace
}  // namespace qelix::html
