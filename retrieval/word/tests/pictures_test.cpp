/*
 * Tests the picture finder and loader together on hand-built streams. Small builders lay out
 * records, blips, store entries and shapes exactly as LoadBlip, LoadInline and the finder read
 * them. One test follows drawings from anchors through shapes and groups to the store. A
 * parametrized test follows character properties into the "Data" stream. The last test loads
 * metafile blips placed directly, with no finder involved.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "retrieval/rtf/tests/picture_builders.h"
#include "retrieval/word/office_art.h"
#include "retrieval/word/picture_finder.h"
#include "retrieval/word/picture_loader.h"

namespace qelix::word {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::PutLe16;
using testing::PutLe32;

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The 8-byte record header: version in the low 4 bits and instance above them, then the type and
// the body length.
Bytes Record(uint16_t version, uint16_t instance, uint16_t type, const Bytes& body) {
  Bytes r;
  PutLe16(r, static_cast<uint16_t>(instance << 4 | version));
  PutLe16(r, type);
  PutLe32(r, static_cast<uint32_t>(body.size()));
  r.insert(r.end(), body.begin(), body.end());
  return r;
}
// Containers take version 0xF and hold their children back to back.
Bytes Container(uint16_t type, const std::vector<Bytes>& children) {
  Bytes body;
  for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
  return Record(0xF, 0, type, body);
}
Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A blip record: header, one or two identifiers, and for JPEG/PNG the tag byte.
Bytes Blip(uint16_t instance, uint16_t type, const Bytes& payload, bool tagByte) {
  // An odd instance gets 32 identifier bytes, matching the header size LoadBlip computes.
  Bytes body((instance & 1) ? 32 : 16, 0xAB);
  if (tagByte) body.push_back(0xFF);
  body.insert(body.end(), payload.begin(), payload.end());
  return Record(0, instance, type, body);
}

Bytes MetafileBlip(uint16_t instance, uint16_t type, const Bytes& metafile) {
  // The header matches what LoadBlip reads: unpacked size at 0, six zero words, packed size at 28
  // and compression byte 0 at 32, giving 34 bytes with the byte after it.
  uLongf packedSize = compressBound(metafile.size());
  Bytes packed(packedSize);
  compress(packed.data(), &packedSize, metafile.data(), metafile.size());
  packed.resize(packedSize);
  Bytes header;
  PutLe32(header, static_cast<uint32_t>(metafile.size()));
  for (int i = 0; i < 6; ++i) PutLe32(header, 0);  // bounds and size in EMU
  PutLe32(header, static_cast<uint32_t>(packed.size()));
  header.push_back(0);  // deflate
  header.push_back(0xFE);
  header.insert(header.end(), packed.begin(), packed.end());
  return Blip(instance, type, header, false);
}

// A store entry pointing at a blip of `length` bytes at `offset`.
Bytes StoreEntry(uint32_t offset, uint32_t length, const Bytes& embedded = {}) {
  Bytes body(36, 0);
  for (int i = 0; i < 4; ++i) {
    body[20 + i] = static_cast<uint8_t>(length >> (8 * i));
    body[28 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  body.insert(body.end(), embedded.begin(), embedded.end());
  return Record(2, 5, kArtBse, body);
}

// The property with id 0x4104 carries the store index; the property before it checks that the
// finder reads past other properties.
Bytes Shape(uint32_t id, uint32_t flags, std::optional<uint32_t> storeIndex) {
  Bytes sp;
  PutLe32(sp, id);
  PutLe32(sp, flags);
  std::vector<Bytes> children = {Record(2, 0, kArtSp, sp)};
  if (storeIndex) {
    Bytes opt;
    PutLe16(opt, 0x007F);  // an unrelated property first
    PutLe32(opt, 0);
    PutLe16(opt, 0x4104);
    PutLe32(opt, *storeIndex);
    children.push_back(Record(3, 2, kArtOpt, opt));
  }
  return Container(kArtSpContainer, children);
}

TEST(WordPictures, DrawingsFollowAnchorsShapesGroupsAndTheStore) {
  const Bytes jpeg = Text("JPEG-BYTES"), png = Text("PNG-BYTES");
  Bytes wd(0x800, 0);
  Bytes jpegBlip = Blip(0x46A, 0xF01D, jpeg, true);
  Bytes pngBlip = Blip(0x6E1, 0xF01E, png, true);  // odd instance: two identifiers
  const uint32_t jpegAt = static_cast<uint32_t>(wd.size());
  wd.insert(wd.end(), jpegBlip.begin(), jpegBlip.end());
  const uint32_t pngAt = static_cast<uint32_t>(wd.size());
  wd.insert(wd.end(), pngBlip.begin(), pngBlip.end());

  Bytes table(4, 0);
  Fib fib;
  fib.fcPlcSpaMom = static_cast<uint32_t>(table.size());
  // Anchor positions 2, 7 and 50 bound two anchors. Each 26-byte entry starts with its shape id,
  // 1025 or 1030.
  for (uint32_t cp : {2u, 7u, 50u}) PutLe32(table, cp);
  for (uint32_t lid : {1025u, 1030u}) {
    PutLe32(table, lid);
    table.resize(table.size() + 22, 0);
  }
  fib.lcbPlcSpaMom = static_cast<uint32_t>(table.size() - fib.fcPlcSpaMom);
  // The store's first entry is the JPEG blip and its second the PNG blip, so index 1 names the
  // JPEG.
  Bytes dgg = Container(kArtDggContainer, {Container(kArtBStoreContainer,
                                                     {StoreEntry(jpegAt, static_cast<uint32_t>(jpegBlip.size())),
                                                      StoreEntry(pngAt, static_cast<uint32_t>(pngBlip.size()))})});
  dgg.push_back(0);  // the main document's drawing
  // Shape 1025 has no store index and is the group's first shape; its sibling 1026 names store
  // entry 2. Shape 1030 names entry 1.
  Bytes drawing = Container(kArtDgContainer,
                            {Container(0xF003, {Shape(1025, 0x1, std::nullopt), Shape(1026, 0x2, 2)}),
                             Shape(1030, 0, 1)});
  dgg.insert(dgg.end(), drawing.begin(), drawing.end());
  fib.fcDggInfo = static_cast<uint32_t>(table.size());
  fib.lcbDggInfo = static_cast<uint32_t>(dgg.size());
  table.insert(table.end(), dgg.begin(), dgg.end());

  std::vector<PictureRef> pictures(3);
  pictures[0].textIndex = 2;   // anchored to the group, whose child shows the PNG
  pictures[1].textIndex = 7;   // the JPEG shape
  // Position 60 lies past the last anchor bound of 50, so the picture stays unresolved and loads
  // nothing.
  pictures[2].textIndex = 60;  // no anchor holds it
  for (PictureRef& p : pictures) p.drawing = true;
  WordStreams streams{wd, table, std::nullopt};
  FindPictures(fib, streams, pictures);

  std::optional<LoadedPicture> first = LoadPicture(pictures[0], streams);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, png);
  EXPECT_TRUE(first->final);
  std::optional<LoadedPicture> second = LoadPicture(pictures[1], streams);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, jpeg);
  EXPECT_FALSE(LoadPicture(pictures[2], streams));
}

// A character-property page at page 2 of "WordDocument" with one run that
// covers the picture character and carries `grpprl`.
Bytes WordDocumentWithRun(const Bytes& grpprl) {
  // The page sits at byte 1024, page 2 of 512 bytes. The properties offset byte counts 2-byte
  // words, 128 × 2 = 256, and the last byte gives the number of runs.
  Bytes wd(0x600, 0);
  Bytes page(512, 0);
  page[0] = 0x00, page[1] = 0x04;  // run from 0x400 ...
  page[4] = 0x10, page[5] = 0x04;  // ... to 0x410
  page[8] = 128;                   // properties at byte 256
  page[256] = static_cast<uint8_t>(grpprl.size());
  std::copy(grpprl.begin(), grpprl.end(), page.begin() + 257);
  page[511] = 1;
  std::copy(page.begin(), page.end(), wd.begin() + 1024);
  return wd;
}

// The length field counts the 68-byte header. Bytes 4 and 6 hold the header size and the mode,
// where LoadInline reads the mode.
Bytes InlinePicture(uint16_t mode, const Bytes& after) {
  Bytes d;
  PutLe32(d, static_cast<uint32_t>(68 + after.size()));
  PutLe16(d, 68);
  PutLe16(d, mode);
  d.resize(68, 0);
  d.insert(d.end(), after.begin(), after.end());
  return d;
}

struct InlineCase {
  const char* name;
  Bytes extraModifiers;
  uint16_t mode;
  bool stored;
};

class WordInlinePictures : public ::testing::TestWithParam<InlineCase> {};

TEST_P(WordInlinePictures, FollowCharacterPropertiesIntoTheDataStream) {
  const Bytes png = Text("\x89PNG-INLINE");
  Bytes grpprl = GetParam().extraModifiers;
  for (uint8_t b : {0x03, 0x6A, 0x08, 0x00, 0x00, 0x00}) grpprl.push_back(b);  // picture at Data offset 8
  Bytes wd = WordDocumentWithRun(grpprl);
  Bytes table;
  // The bin table maps the stream range 0x400..0x500 to page 2.
  for (uint32_t v : {0x400u, 0x500u, 2u}) PutLe32(table, v);
  Fib fib;
  fib.lcbPlcfbteChpx = static_cast<uint32_t>(table.size());

  Bytes blip = Blip(0x6E0, 0xF01E, png, true);
  // The entry's offset field is 0 and goes unused: LoadInline takes the blip stored right after
  // the entry.
  Bytes after = Cat({Container(kArtSpContainer, {Record(2, 0, kArtSp, Bytes(8, 0))}),
                     StoreEntry(0, static_cast<uint32_t>(blip.size()), blip)});
  // Eight leading bytes put the picture at "Data" offset 8.
  Bytes data(8, 0);
  Bytes picture = InlinePicture(GetParam().mode, after);
  data.insert(data.end(), picture.begin(), picture.end());

  std::vector<PictureRef> pictures(1);
  // Position 0x404 lies inside the run 0x400..0x410.
  pictures[0].streamOffset = 0x404;
  WordStreams streams{wd, table, data};
  FindPictures(fib, streams, pictures);
  std::optional<LoadedPicture> loaded = LoadPicture(pictures[0], streams);
  EXPECT_EQ(loaded.has_value(), GetParam().stored);
  if (loaded) {
    EXPECT_EQ(loaded->bytes, png);
  }
}

// The embedded-object modifier makes LoadPicture refuse the picture. Mode 99 gives no picture, and
// the small mode-8 record is not larger than 4000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordInlinePictures,
    ::testing::Values(InlineCase{"Drawing", {0x35, 0x08, 0x01}, 100, true},  // an unrelated toggle first
                      InlineCase{"EmbeddedObject", {0x0A, 0x08, 0x01}, 100, false},
                      InlineCase{"NoPictureMode", {}, 99, false},
                      InlineCase{"SmallMetafile", {}, 8, false}),
    [](const ::testing::TestParamInfo<InlineCase>& info) { return info.param.name; });

TEST(WordPictures, MetafileBlipsAreInflated) {
  Bytes dib = testing::MakeDib(30, 30, 24, {}, [](int, int) { return 0x204080u; });
  Bytes wmf = testing::MakeBitmapMetafile(dib, 30, 30);
  Bytes emf(80, 0);
  std::copy_n(" EMF", 4, emf.begin() + 40);
  Bytes wd;
  Bytes wmfBlip = MetafileBlip(0x216, 0xF01B, wmf);
  Bytes emfBlip = MetafileBlip(0x3D5, 0xF01A, emf);  // odd instance: two identifiers
  // Two hundred zero bytes give a header size of 0 words, which is not above 5, so no bitmap and
  // nothing is loaded.
  Bytes vectorBlip = MetafileBlip(0x216, 0xF01B, Bytes(200, 0));
  std::vector<PictureRef> refs(3);
  // The blips are laid out back to back and marked resolved by hand, so LoadBlip is tested without
  // the finder.
  for (auto [ref, blip] : {std::pair{&refs[0], &wmfBlip}, {&refs[1], &emfBlip}, {&refs[2], &vectorBlip}}) {
    ref->drawing = ref->resolved = true;
    ref->blipOffset = static_cast<uint32_t>(wd.size());
    ref->blipLength = static_cast<uint32_t>(blip->size());
    wd.insert(wd.end(), blip->begin(), blip->end());
  }
  WordStreams streams{wd, {}, std::nullopt};

  std::optional<LoadedPicture> bitmap = LoadPicture(refs[0], streams);
  ASSERT_TRUE(bitmap);
  EXPECT_FALSE(bitmap->final);
  std::optional<testing::DecodedImage> image = testing::DecodeImage(bitmap->bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 30);

  std::optional<LoadedPicture> enhanced = LoadPicture(refs[1], streams);
  ASSERT_TRUE(enhanced);
  EXPECT_EQ(enhanced->bytes, emf);
  EXPECT_FALSE(enhanced->final);

  EXPECT_FALSE(LoadPicture(refs[2], streams));
  refs[0].blipLength = 0;
  // Three bytes cannot hold the 8-byte record header, so ReadArtRecord fails.
  refs[0].blipOffset = static_cast<uint32_t>(wd.size() - 3);  // header past the end
  EXPECT_FALSE(LoadPicture(refs[0], streams));
}

}  // namespace
}  // namespace qelix::word
