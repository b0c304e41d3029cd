#!/bin/sh
# Makes the DjVu fixtures of the reader tests with djvulibre's tools
# (Debian djvulibre-bin). Run from anywhere; writes beside this script:
#   single.djvu    one bilevel page with a two-line text layer (TXTz)
#   notext.djvu    one grey page without a text layer
#   three.djvu     a bundled three-page document, the middle page without text
#   indirect/      the same document as an indirect one: index.djvu + pages
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A 200 x 100 bilevel page with a black bar, and a grey one.
python3 - <<'PY'
w, h = 200, 100
rows = []
for y in range(h):
    row = bytearray((w + 7) // 8)
    if 40 <= y < 60:
        for x in range(20, 180):
            row[x // 8] |= 0x80 >> (x % 8)
    rows.append(bytes(row))
open("page.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + b"".join(rows))
open("page.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + bytes((x + y) % 256 for y in range(h) for x in range(w)))
PY

# Text layers as djvused s-expressions: one line of words per list.
layer() {
  python3 - "$@" <<'PY'
import sys
lines = [l.split() for l in sys.argv[2:]]
out = ["(page 0 0 200 100"]
for i, words in enumerate(lines):
    top = 100 - 20 * i
    out.append(" (line 0 %d 200 %d" % (top - 20, top))
    for j, word in enumerate(words):
        out.append(' (word %d %d %d %d "%s")' % (j * 30, top - 20, j * 30 + 28, top, word))
    out.append(")")
out.append(")\n")
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY
}

layer single.txt "Hello world from the scanner" "second line Привет мир"
cjb2 page.pbm single.djvu
djvused single.djvu -e 'select 1; set-txt single.txt' -s

c44 page.pgm notext.djvu

layer first.txt "First page text" "Ёлка and ёж"
layer third.txt "Third page closes" "the document"
cjb2 page.pbm p1.djvu
djvused p1.djvu -e 'select 1; set-txt first.txt' -s
cjb2 page.pbm p2.djvu
cjb2 page.pbm p3.djvu
djvused p3.djvu -e 'select 1; set-txt third.txt' -s
djvm -c three.djvu p1.djvu p2.djvu p3.djvu

rm -rf indirect
mkdir indirect
djvmcvt -i three.djvu indirect index.djvu

cp single.djvu notext.djvu three.djvu "$here/"
rm -rf "$here/indirect"
cp -r indirect "$here/indirect"
