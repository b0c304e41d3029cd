#!/bin/sh
# Makes the Excel and PowerPoint 97-2003 fixtures of the office reader
# tests: flat OpenDocument files written here, saved as .xls and .ppt by
# LibreOffice (Debian libreoffice-calc-nogui, libreoffice-impress-nogui).
# Writes beside this script:
#   book.xls    two sheets; sheet one: 1.5 and 100 in its first row, a
#               skipped row, 0.42, text cells in Russian and English, and a
#               shared string so long that it crosses a CONTINUE record;
#               sheet two: two rows of text and numbers
#   slides.ppt  two slides with a title and a text box each, repacked
#               without the summary information, whose thumbnail would
#               make it 450 KB (repack_cfb.py, needs python3-olefile)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
long_words = " ".join("word%04d" % i for i in range(1200))  # about 9.6 KB
head = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
        'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
        'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
        'office:version="1.2" office:mimetype="%s"><office:body>')

def number(v):
    return '<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (v, v)

def string(s):
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % s

def row(*cells):
    return "<table:table-row>" + "".join(cells) + "</table:table-row>"

empty_row = '<table:table-row><table:table-cell/></table:table-row>'
sheet1 = ('<table:table table:name="Prices">' +
          row(number("1.5"), number("100")) +
          row(string("Apples"), string("Яблоки"), number("0.42")) +
          empty_row +
          row(string("After the gap"), number("-7"), number("123456789")) +
          row(string(long_words)) +
          row(string("Последняя строка")) +
          '</table:table>')
sheet2 = ('<table:table table:name="Notes">' +
          row(string("Second sheet"), string("Apples")) +
          row(number("2.25"), string("Вторая страница")) +
          '</table:table>')
open("book.fods", "w", encoding="utf-8").write(
    head % "application/vnd.oasis.opendocument.spreadsheet" +
    "<office:spreadsheet>" + sheet1 + sheet2 + "</office:spreadsheet></office:body></office:document>")

def frame(x, y, text, cls=None):
    kind = ' presentation:class="%s"' % cls if cls else ""
    return ('<draw:frame%s svg:x="%dcm" svg:y="%dcm" svg:width="20cm" svg:height="3cm">'
            '<draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>') % (kind, x, y, text)

slides = ""
for n, (title, body) in enumerate([("Quarterly report", "Sales grew in the north"),
                                   ("Итоги года", "Second slide text box")], 1):
    slides += ('<draw:page draw:name="page%d">' % n + frame(2, 1, title, "title") + frame(2, 6, body) + "</draw:page>")
open("slides.fodp", "w", encoding="utf-8").write(
    head % "application/vnd.oasis.opendocument.presentation" +
    "<office:presentation>" + slides + "</office:presentation></office:body></office:document>")
PY

# A private LibreOffice profile that saves no thumbnail (it would take
# hundreds of KB of the summary information).
export HOME="$work"
mkdir -p "$HOME/.config/libreoffice/4/user"
cat > "$HOME/.config/libreoffice/4/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="GenerateThumbnail" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
XCU
soffice --headless --convert-to xls:"MS Excel 97" book.fods >/dev/null
soffice --headless --convert-to ppt:"MS PowerPoint 97" slides.fodp >/dev/null
/usr/bin/python3 "$here/repack_cfb.py" slides.ppt slides-small.ppt "$(printf '\005SummaryInformation')"
cp book.xls "$here/book.xls"
cp slides-small.ppt "$here/slides.ppt"
