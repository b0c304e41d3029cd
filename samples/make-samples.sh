#!/usr/bin/env bash
# Makes the bundled sample collection in this folder from the texts below:
# Russian and English documents in every supported format, a ZIP archive and
# a few pictures. Needs LibreOffice (soffice), ImageMagick (convert), iconv,
# zip and the DjVu tools (cjb2, djvused, djvm). Run it again after changing
# a text.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/collection"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/english" "$out/russian" "$out/pictures"

cat > "$work/river.txt" <<'TXT'
The River Towns

Boats carried grain and timber down the river every autumn. The boatmen
sang old songs while the towns along the banks counted barrels and sacks.
A bridge of stone was built in the third year, and the ferry kept running
for those who liked the slow crossing.
TXT
cat > "$work/garden.txt" <<'TXT'
Notes on a Small Garden

Tomatoes need sun and patience. The gardener waters the beds each morning,
ties the stems to stakes and picks the ripe fruit before the rain comes.
Beans climb the fence; the apple tree gives shade to the bench.
TXT
cat > "$work/reka.txt" <<'TXT'
Города на реке

Каждую осень лодки везли зерно и лес вниз по реке. Лодочники пели старые
песни, а в городах на берегах считали бочки и мешки. На третий год построили
каменный мост, но паром ходил по-прежнему для тех, кто любил неспешную
переправу.
TXT
cat > "$work/sad.txt" <<'TXT'
Заметки о маленьком саде

Помидорам нужны солнце и терпение. Садовник поливает грядки каждое утро,
подвязывает стебли к колышкам и собирает спелые плоды до дождя. Фасоль
взбирается по забору, яблоня даёт тень скамейке.
TXT

# Plain text: English in UTF-8, Russian in Windows-1251 and in UTF-8.
cp "$work/river.txt" "$out/english/river.txt"
iconv -f UTF-8 -t CP1251 "$work/reka.txt" > "$out/russian/reka-cp1251.txt"
cp "$work/sad.txt" "$out/russian/sad-utf8.txt"

# HTML pages.
to_html() {  # TITLE TEXTFILE LANG
  printf '<!DOCTYPE html>\n<html lang="%s"><head><meta charset="utf-8"><title>%s</title></head><body>\n' "$3" "$1"
  sed -e 's/&/\&amp;/g; s/</\&lt;/g' -e 's/^$/<p>/' "$2"
  printf '</body></html>\n'
}
to_html "The River Towns" "$work/river.txt" en > "$out/english/river.html"
to_html "Заметки о саде" "$work/sad.txt" ru > "$out/russian/sad.htm"

# E-mail messages and a web archive.
cat > "$out/english/letter.eml" <<EML
From: Ann Smith <ann@example.org>
To: Bob Brown <bob@example.org>
Subject: Garden notes
Date: Mon, 6 Apr 2026 10:00:00 +0000
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8

$(cat "$work/garden.txt")
EML
{
  printf 'From: Анна <anna@example.ru>\nTo: Борис <boris@example.ru>\n'
  printf 'Subject: =?utf-8?B?%s?=\n' "$(printf 'Города на реке' | base64 -w0)"
  printf 'Date: Tue, 7 Apr 2026 11:00:00 +0300\nMIME-Version: 1.0\n'
  printf 'Content-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: 8bit\n\n'
  iconv -f UTF-8 -t KOI8-R "$work/reka.txt"
} > "$out/russian/pismo.eml"
{
  printf 'From: <saved by the sample script>\nSubject: River\nMIME-Version: 1.0\n'
  printf 'Content-Type: multipart/related; boundary="part"\n\n--part\n'
  printf 'Content-Type: text/html; charset=utf-8\nContent-Location: river.html\n\n'
  cat "$out/english/river.html"
  printf '\n--part--\n'
} > "$out/english/river.mht"

# Office documents, RTF and PDF through LibreOffice.
convert_with_office() {  # FORMAT SOURCE TARGETDIR
  soffice --headless --norestore "-env:UserInstallation=file://$work/lo" \
    --convert-to "$1" --outdir "$3" "$2" > /dev/null 2>&1
}
cp "$work/garden.txt" "$work/garden-doc.txt"; cp "$work/sad.txt" "$work/sad-doc.txt"
convert_with_office "doc:MS Word 97" "$work/garden-doc.txt" "$out/english"
convert_with_office "rtf" "$work/river.txt" "$out/english"
convert_with_office "pdf" "$work/garden.txt" "$out/english"
convert_with_office "doc:MS Word 97" "$work/sad-doc.txt" "$out/russian"
convert_with_office "rtf" "$work/reka.txt" "$out/russian"
convert_with_office "pdf" "$work/reka.txt" "$out/russian"
printf 'Town;Barrels;Sacks\nUpper Ford;120;340\nMill Bend;85;210\nГородок;64;150\n' > "$work/harvest.csv"
convert_with_office "xls:MS Excel 97" "$work/harvest.csv" "$out/english"

# A presentation: a flat OpenDocument file with one slide per language,
# saved as PowerPoint 97.
slide() {  # TITLE TEXT
  printf '  <draw:page draw:master-page-name="Default">\n'
  printf '   <draw:frame svg:x="1cm" svg:y="1cm" svg:width="24cm" svg:height="3cm"><draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>\n' "$1"
  printf '   <draw:frame svg:x="1cm" svg:y="5cm" svg:width="24cm" svg:height="10cm"><draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>\n' "$2"
  printf '  </draw:page>\n'
}
{
  cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="21cm"/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
XML
  slide "The Ferry Crossing" "The ferryman rowed travellers across the water until the stone bridge was built."
  slide "Паром через реку" "Паромщик перевозил путников через реку, пока не построили каменный мост."
  printf ' </office:presentation></office:body>\n</office:document>\n'
} > "$work/ferry.fodp"
convert_with_office "ppt:MS PowerPoint 97" "$work/ferry.fodp" "$out/english"

# A DjVu book: one bitonal page per text with a hidden text layer, one
# line zone per line of the text.
djvu_page() {  # TEXTFILE OUT
  local width=1200 line_height=34 lines
  lines=$(wc -l < "$1")
  local height=$(( (lines + 2) * line_height ))
  convert -size "${width}x${height}" xc:white -font DejaVu-Sans -pointsize 22 -interline-spacing 8 -fill black \
    -annotate "+30+$line_height" "$(cat "$1")" -monochrome "$work/page.pbm"
  cjb2 "$work/page.pbm" "$2"
  awk -v w="$width" -v h="$height" -v lh="$line_height" '
    BEGIN { printf "(page 0 0 %d %d\n", w, h }
    { gsub(/\\/, "\\\\"); gsub(/"/, "\\\""); top = h - NR * lh + 8
      printf " (line 30 %d %d %d \"%s\")\n", top - lh + 8, w - 30, top, $0 }
    END { print ")" }' "$1" > "$work/page.txt"
  djvused "$2" -e 'select 1; set-txt '"$work/page.txt" -s
}
cat > "$work/ferry-log.txt" <<'TXT'
The Ferry Log
In the first spring the ferry crossed the river twelve times a day.
Travellers paid in grain; the ferryman wrote every crossing in this book.
TXT
cat > "$work/parom.txt" <<'TXT'
Книга парома
Весной паром пересекал реку двенадцать раз в день.
Путники платили зерном, а паромщик записывал каждую переправу.
TXT
djvu_page "$work/ferry-log.txt" "$work/page1.djvu"
djvu_page "$work/parom.txt" "$work/page2.djvu"
djvm -c "$out/russian/ferry-book.djvu" "$work/page1.djvu" "$work/page2.djvu"

# Pictures, and a ZIP archive holding a text and a picture.
convert -size 160x100 gradient:skyblue-navy -fill white -pointsize 18 -annotate +10+55 'River' "$out/pictures/river.jpg"
convert -size 120x120 xc:white -fill green -draw 'circle 60,60 60,20' "$out/pictures/apple.png"
convert -size 64x64 plasma:fractal -seed 7 "$out/pictures/plasma.gif" 2>/dev/null || \
  convert -size 64x64 xc:orange "$out/pictures/plasma.gif"
(cd "$work" && cp garden.txt zip-garden.txt && cp "$out/pictures/apple.png" . &&
 zip -q -X "$out/english/archive.zip" zip-garden.txt apple.png)

du -sh "$out"
