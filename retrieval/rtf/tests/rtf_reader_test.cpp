/*
 * Checks the text ReadRtf writes into the request buffer. A table of RTF snippets with their
 * expected Windows-1251 text runs both with and without picture storage. Further tests cover the
 * result codes for unreadable or textless input and the request fields the reader sets. Runs go
 * through RunReader, which supplies a zeroed buffer one byte larger than the document, so the text
 * always reads as a C string.
 */
#include "retrieval/rtf/rtf_reader.h"

#include <gtest/gtest.h>

#include "common/draxil/doc_types.h"
#include "retrieval/rtf/tests/test_host.h"

namespace qelix::rtf {
namespace {

using testing::RunReader;
using testing::TestHost;

struct TextCase {
  const char* name;
  std::string rtf;
  std::string text;
};

class RtfText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RtfText, GivesText) {
  // No case holds a picture that would be stored, so the text must be the same whether storage is
  // on or off.
  for (bool canStore : {false, true}) {
    testing::ReaderRun run = RunReader(ReadRtf, GetParam().rtf, canStore);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.text, GetParam().text) << "pictures stored: " << canStore;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfText,
    ::testing::Values(
        TextCase{"ParagraphBreak", "{\\rtf1 Hello\\par World}", "Hello\nWorld"},
        TextCase{"LineBreaksInSourceDropped", "{\\rtf1 Hel\r\nlo\\par\r\nWorld}", "Hello\nWorld"},
        TextCase{"IgnoredDestinations",
                 "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                 "{\\stylesheet{\\s0 Normal;}}{\\*\\generator Writer;}{\\info{\\title T}{\\author A}}"
                 "{\\header Head}{\\footer Foot}{\\footnote Note}Body}",
                 "Body"},
        TextCase{"DestinationInsideGroupDropsRestOfGroup", "{\\rtf1 a{\\b b\\comment c}d}", "abd"},
        TextCase{"HexByte", "{\\rtf1 \\'e0\\'C1z}", "\xE0\xC1z"},
        TextCase{"BadHexDigitsWriteNothing", "{\\rtf1 a\\'zzb}", "azzb"},
        TextCase{"UnicodeWordWritesLetterAndSkipsFallback",
                 "{\\rtf1 a\\u1072\\'3fb\\u1073?c\\u8212\\'97\\u-3913 d}", "a\xE0" "b\xE1" "c\x97" "d"},
        TextCase{"FallbackCountPerGroup",
                 "{\\rtf1\\uc2 \\u1072??{\\uc0 \\u1073}\\u1074\\'3f\\'3f{\\u1075\\'3f}x}", "\xE0\xE1\xE2\xE3x"},
        TextCase{"BraceEndsFallback", "{\\rtf1\\uc3 \\u1072?{\\b y}}", "\xE0y"},
        TextCase{"HexBytesInDeclaredCodePage", "{\\rtf1\\ansi\\ansicpg866 \\'a0\\'e0 \\'41}", "\xE0\xF0 A"},
        TextCase{"LibreOfficeCyrillic",
                 "{\\rtf1\\ansi{\\loch\r\n\\u1043\\'3f\\u1086\\'3f \\u1085\\'3f\\u1072\\'3f}\r\n\\par x}",
                 "\xC3\xEE \xED\xE0\nx"},
        TextCase{"TextWords",
                 "{\\rtf1 a\\tab b\\cell c\\row d\\sect e\\page f\\emdash\\endash\\bullet"
                 "\\lquote\\rquote\\ldblquote\\rdblquote;g}",
                 "a\tb\tc\nd\ne\nf\x97-\x95''\xAB\xBBg"},
        TextCase{"ParameterIsPartOfTheWord", "{\\rtf1 \\fs24 x\\par0 y}", "xy"},
        TextCase{"EscapedCharacters", "{\\rtf1 a\\\\b\\{c\\}d\\~e\\_f\\-g}", "a\\b{c}d e-fg"},
        TextCase{"EscapedBracesInsideIgnoredGroup", "{\\rtf1 {\\*\\x a\\}b}c}", "c"},
        TextCase{"TextAfterPictureGroup", "{\\rtf1 A{\\pict\\dibitmap0 89504e47}B}", "AB"},
        TextCase{"TextAfterIgnoredPicture", "{\\rtf1 A{\\*\\shppict{\\pict\\pngblip 89}}B}", "AB"},
        TextCase{"BinaryDataIsNotText", "{\\rtf1 A\\bin3 }x{B}", "AB"},
        TextCase{"NulBytesBecomeBlanks", std::string("{\\rtf1 a\\'00b\0c}", 16), "a b c"},
        TextCase{"ExtraClosingBracesClampDepth", "{\\rtf1 a}}}{\\fonttbl x}b}", "ab"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Result 3 covers an empty body, a body of ignored groups only, text without the RTF signature and
// an empty file.
TEST(RtfReader, FailsWithThreeWithoutSignatureOrText) {
  EXPECT_EQ(RunReader(ReadRtf, "{\\rtf1}").result, 3);
  EXPECT_EQ(RunReader(ReadRtf, "{\\rtf1{\\fonttbl{\\f0 Arial;}}}").result, 3);
  EXPECT_EQ(RunReader(ReadRtf, "Hello, plain text").result, 3);
  EXPECT_EQ(RunReader(ReadRtf, "").result, 3);
}

// Result 2 when the host cannot deliver the document bytes.
TEST(RtfReader, FailsWithTwoWhenBytesCannotBeRead) {
  TestHost host("{\\rtf1 Hello}");
  host.failRead = true;
  EXPECT_EQ(RunReader(ReadRtf, host, 13).result, 2);

  // A request size of 10 is below the 13-byte document, so the test host refuses the read. The
  // type code and the auto-pages value are set even then.
  draxil::RetrievalRequest request{};
  request.size = 10;
  EXPECT_EQ(ReadRtf(request, host), 2);
  EXPECT_EQ(request.typeCode, draxil::kTypeRtf);
  EXPECT_EQ(request.autoPages, 1);
}

TEST(RtfReader, SetsTypeAndLeavesMembers) {
  TestHost host("{\\rtf1 Hello}");
  // 14 bytes: the 13-byte document plus room for a terminating NUL.
  std::vector<char> buffer(14, 0);
  auto request = std::make_unique<draxil::RetrievalRequest>();
  *request = {};
  request->size = 13;
  request->buffer = buffer.data();
  ASSERT_EQ(ReadRtf(*request, host), 0);
  EXPECT_EQ(request->typeCode, draxil::kTypeRtf);
  EXPECT_EQ(request->autoPages, 1);
  // A plain RTF document reports no members.
  EXPECT_EQ(request->memberCount, 0);
  EXPECT_STREQ(buffer.data(), "Hello");
}

// Text that merely starts the file, then a body far from the end: the parse
// stops at the last brace of the final bytes.
TEST(RtfReader, TrailingBytesAfterLastBraceAreIgnored) {
  // The junk before the first brace must not reach the text either.
  EXPECT_EQ(RunReader(ReadRtf, "junk{\\rtf1 Body}\r\nafter").text, "Body");
}

}  // namespace
}  // namespace qelix::rtf
