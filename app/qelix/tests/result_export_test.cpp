// The HTML form of an exported page, and which paths are exported as HTML.
#include <gtest/gtest.h>

#include "app/qelix/result_export.h"

namespace qelix::app {
namespace {

// The suffix test ignores case and needs a non-empty stem. ".htm" alone and a bare "htm" fail. So
// does "a.html.txt", where html is not the last extension, and "a.xhtm", whose extension is xhtm.
TEST(ResultExportTest, HtmlIsChosenByTheEndOfThePathInAnyCase) {
  for (const char* path : {"a.htm", "/x/Found.HTML", "b.Htm"}) EXPECT_TRUE(IsHtmlPath(path)) << path;
  for (const char* path : {".htm", "a.txt", "a.html.txt", "htm", "a.xhtm"}) EXPECT_FALSE(IsHtmlPath(path)) << path;
}

// Only whole words are bolded, in any case: "riverbank" stays plain while "River" and "Рекой" are
// marked. The marks string holds several words split by spaces. With no marks the text is still
// escaped.
TEST(ResultExportTest, MarksWholeWordsInBoldAndEscapesMarkup) {
  struct Case {
    const char* text;
    const char* marks;
    const char* html;
  } cases[] = {
      {"The River and the riverbank", "river", "The <b>River</b> and the riverbank"},
      {"river,river.", "river", "<b>river</b>,<b>river</b>."},
      {"Над Рекой и рекой", "рекой", "Над <b>Рекой</b> и <b>рекой</b>"},
      {"<script>alert(1)</script> & b", "b script", "&lt;<b>script</b>&gt;alert(1)&lt;/<b>script</b>&gt; &amp; <b>b</b>"},
      {"tag <b>x</b>", "", "tag &lt;b&gt;x&lt;/b&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkedHtml(c.text, c.marks), c.html) << c.text;
}

}  // namespace
}  // namespace qelix::app
