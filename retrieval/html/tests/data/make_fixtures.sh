#!/usr/bin/env bash
# Makes the reader fixtures of this folder: hand-written pages and messages,
# recoded with iconv into the code pages they are meant to be in.
# Run from anywhere: bash make_fixtures.sh
set -euo pipefail
cd "$(dirname "$0")"

# The bytes of a tiny 2x2 PNG; the readers only pass them on.
png_base64='iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg=='

# A page with a paragraph, a table, a script, a comment, a title, entities
# and relative images (Windows-1251).
iconv -f UTF-8 -t WINDOWS-1251 > page.html <<'EOF'
<!DOCTYPE html>
<html>
<head>
<title>Отчёт &amp; summary
of the year</title>
<script type="text/javascript">
  function hide() { if (a < b) { document.write("<p>not text</p>"); } }
</script>
<style>p { color: red }</style>
</head>
<body>
<!-- a comment that must not be seen -->
<h1>Annual report</h1>
<p>Sales grew by 10&nbsp;% &mdash; the best year&hellip; so far.</p>
<table border=1>
<tr><td>Region</td><td>Сумма</td></tr>
<tr><td>North</td><td>1&nbsp;200</td></tr>
</table>
<p>Pictures: <img src="images/chart.png" alt="chart"> and <IMG SRC='../shared/logo%20big.gif'></p>
<p>Between <script>var x = 1;</script>two scripts<script>var y = 2;</script> stays.</p>
</body>
</html>
EOF

# A page saved by an office program, with document properties in an XML
# island (Windows-1251).
iconv -f UTF-8 -t WINDOWS-1251 > word_page.htm <<'EOF'
<html xmlns:o="urn:schemas-microsoft-com:office:office">
<head>
<meta http-equiv=Content-Type content="text/html; charset=windows-1251">
<title>Договор поставки</title>
<!--[if gte mso 9]><xml>
 <o:DocumentProperties>
  <o:Author>Not a custom property</o:Author>
 </o:DocumentProperties>
 <o:CustomProperties>
  <o:Project dt:dt="string">Поставка-2024</o:Project>
  <o:Client dt:dt="string">ООО Ромашка</o:Client>
  <o:Group><o:Reviewer>Ivanov</o:Reviewer></o:Group>
 </o:CustomProperties>
</xml><![endif]-->
</head>
<body lang=RU>
<p class=MsoNormal>Договор поставки № 17<o:p></o:p></p>
<p class=MsoNormal>Стороны договорились о следующем.<o:p></o:p></p>
</body>
</html>
EOF

# A web archive with text/plain and text/html alternatives and an embedded
# picture; the page names it by a link relative to the page's location.
iconv -f UTF-8 -t WINDOWS-1251 > archive.mht <<EOF
From: <Saved by a browser>
Subject: Saved page
Date: Mon, 3 Jun 2024 10:00:00 +0300
MIME-Version: 1.0
Content-Type: multipart/related;
	type="multipart/alternative";
	boundary="----=_NextPart_000_0000_01DA0000.00000000"
X-MimeOLE: Produced By Hand

This is a multi-part message in MIME format.

------=_NextPart_000_0000_01DA0000.00000000
Content-Type: multipart/alternative;
	boundary="----=_NextPart_001_0001_01DA0000.00000000"


------=_NextPart_001_0001_01DA0000.00000000
Content-Type: text/plain;
	charset="windows-1251"
Content-Transfer-Encoding: quoted-printable

Plain alternative that must not be read.

------=_NextPart_001_0001_01DA0000.00000000
Content-Type: text/html;
	charset="windows-1251"
Content-Transfer-Encoding: quoted-printable
Content-Location: file:///C:/site/page.htm

<html><head><title>Saved page</title></head><body>
<p>HTML alternative =E2=E5=F0=F1=E8=FF with a picture <img src=3D"img/dot.png"> =
and one missing <img src=3D"img/none.png">.</p>
</body></html>

------=_NextPart_001_0001_01DA0000.00000000--

------=_NextPart_000_0000_01DA0000.00000000
Content-Type: image/png
Content-Transfer-Encoding: base64
Content-Location: file:///C:/site/img/dot.png

${png_base64}

------=_NextPart_000_0000_01DA0000.00000000--
EOF

# An e-mail in Windows-1251: 8-bit HTML alternative after a plain one.
iconv -f UTF-8 -t WINDOWS-1251 > letter_1251.eml <<'EOF'
From: =?windows-1251?B?yOLg7e7i?= <ivanov@example.org>
To: petrov@example.org
Subject: =?windows-1251?B?z+7x8uDi6uA=?=
Date: Tue, 4 Jun 2024 09:15:00 +0300
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="b1"

--b1
Content-Type: text/plain; charset=windows-1251
Content-Transfer-Encoding: 8bit

Поставка задерживается.
--b1
Content-Type: text/html; charset=windows-1251
Content-Transfer-Encoding: 8bit

<html><body><p>Поставка задерживается на&nbsp;два дня.</p><p>С уважением,<br>Иванов</p></body></html>
--b1--
EOF

# An e-mail in KOI8-R with a base64 plain-text body only.
body_base64="$(printf 'Добрый день!\n\nОтчёт за май готов.\nДва файла   во вложении.\n' | iconv -f UTF-8 -t KOI8-R | base64 -w 60)"
cat > letter_koi8.eml <<EOF
From: sidorov@example.org
To: petrov@example.org
Subject: report
Date: Wed, 5 Jun 2024 18:40:00 +0300
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"

--outer
Content-Type: text/plain; charset=koi8-r
Content-Transfer-Encoding: base64

${body_base64}
--outer
Content-Type: application/octet-stream; name="data.bin"
Content-Transfer-Encoding: base64

AAECAwQFBgcICQ==
--outer--
EOF
