#!/usr/bin/env python3
"""Writes the PDF fixtures of the PDF reader's tests into this folder.

Most fixtures are written object by object here, so each shows exactly one
feature (a TJ array, an Identity-H font with a ToUnicode map, an inline
image, predictors...). Two come from real producers: groff + ps2pdf (Type1
fonts, two pages) and LibreOffice (Cyrillic TrueType text), and qpdf
encrypts a small document with each revision of the standard security
handler. Those tools are needed only to re-make the fixtures, never by the
tests.
"""
import os
import shutil
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def pdf_bytes(objects, damage_xref=False, version="1.4", root=1):
    """A PDF file from {number: body bytes}; bodies include any stream."""
    out = bytearray(b"%PDF-" + version.encode() + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        offset = offsets.get(number, 0)
        if damage_xref:
            offset = (offset * 7 + 13) % 997  # points into the middle of nowhere
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, xref + (12345 if damage_xref else 0))
    return bytes(out)


def stream(dictionary, data, compress=False):
    if compress:
        data = zlib.compress(data)
        dictionary += b" /Filter /FlateDecode"
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def pages_document(contents, resources, extra=None):
    """Catalogue, page tree and one page per content stream."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = []
    number = 10
    for content in contents:
        page, stream_number = number, number + 1
        kids.append(b"%d 0 R" % page)
        objects[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                         b"/Resources 3 0 R /Contents %d 0 R >>" % stream_number)
        objects[stream_number] = stream(b"", content, compress=True)
        number += 2
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
    objects[3] = resources
    objects.update(extra or {})
    return objects


HELVETICA = b"<< /Font << /F1 4 0 R >> >>"
HELVETICA_FONT = {4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}


def utf16_hex(text):
    return text.encode("utf-16-be").hex().upper().encode()


def cyrillic_font(alphabet):
    """A Type0 font with Identity-H: glyph code k+1 is alphabet[k]."""
    cmap = [b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
            b"1 begincodespacerange <0000> <FFFF> endcodespacerange",
            b"%d beginbfchar" % len(alphabet)]
    for k, ch in enumerate(alphabet):
        cmap.append(b"<%04X> <" % (k + 1) + utf16_hex(ch) + b">")
    cmap += [b"endbfchar", b"endcmap CMapName currentdict /CMap defineresource pop end end"]
    return {
        4: b"<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
           b"/DescendantFonts [5 0 R] /ToUnicode 6 0 R >>",
        5: b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo "
           b"<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 >>",
        6: stream(b"", b"\n".join(cmap), compress=True),
    }


def codes(alphabet, text):
    return b"<" + b"".join(b"%04X" % (alphabet.index(ch) + 1) for ch in text) + b">"


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def make_handwritten():
    # Two pages of plain Latin text.
    write("two_pages.pdf", pdf_bytes(pages_document(
        [b"BT /F1 12 Tf 72 720 Td (First page words) Tj 0 -14 Td (second line) Tj ET",
         b"BT /F1 12 Tf 72 720 Td (Another page here) Tj ET"], HELVETICA, HELVETICA_FONT)))

    # The same file with every cross-reference offset wrong.
    write("damaged_xref.pdf", pdf_bytes(pages_document(
        [b"BT /F1 12 Tf 72 720 Td (Offsets are wrong) Tj ET"], HELVETICA, HELVETICA_FONT), damage_xref=True))

    # Kerning inside TJ: -250 a blank, -5000 a TAB, -100 nothing.
    write("kerning.pdf", pdf_bytes(pages_document(
        [b"BT /F1 12 Tf 72 720 Td [(Alpha) -250 (Beta) -5000 (Gamma) -100 (Delta)] TJ ET"],
        HELVETICA, HELVETICA_FONT)))

    # Cyrillic through Identity-H and a ToUnicode map; an accented Latin
    # letter (e with acute) becomes a blank.
    alphabet = "Пример текстаéРусскийдлн-"
    write("cyrillic_identity.pdf", pdf_bytes(pages_document(
        [b"BT /F1 14 Tf 72 720 Td " + codes(alphabet, "Пример") + b" Tj [" + codes(alphabet, " ") +
         b"] TJ " + codes(alphabet, "текста") + b" Tj 0 -20 Td " + codes(alphabet, "Русский") + b" Tj " +
         codes(alphabet, "é") + b" Tj ET"],
        b"<< /Font << /F1 4 0 R >> >>", cyrillic_font(alphabet))))

    # A Russian word hyphenated at a line end.
    write("hyphenated.pdf", pdf_bytes(pages_document(
        [b"BT /F1 14 Tf 72 720 Td " + codes(alphabet, "дли-") + b" Tj 0 -20 Td " + codes(alphabet, "на") +
         b" Tj ET"], b"<< /Font << /F1 4 0 R >> >>", cyrillic_font(alphabet))))

    # Images: an inline 2 x 100 image (never stored), an 8 x 8 RGB image
    # XObject (stored), a 4 x 4 one (16 pixels: skipped) and a Flate
    # compressed 16 x 16 grey one drawn twice (stored twice).
    rgb = b"".join(bytes((x * 32, y * 32, 128)) for y in range(8) for x in range(8))
    grey = bytes((x * 16) ^ (y * 16) for y in range(16) for x in range(16))
    inline = b"BI /W 2 /H 100 /BPC 8 /CS /G ID " + bytes(range(200)) + b" EI"
    content = (b"BT /F1 12 Tf 72 720 Td (Before) Tj ET q 2 0 0 100 72 600 cm " + inline + b" Q "
               b"q 50 0 0 50 72 500 cm /Im1 Do Q BT /F1 12 Tf 72 480 Td (Middle) Tj ET "
               b"q 10 0 0 10 72 400 cm /Im2 Do Q q /Im3 Do Q q /Im3 Do Q BT /F1 12 Tf 72 380 Td (After) Tj ET")
    write("images.pdf", pdf_bytes(pages_document(
        [content], b"<< /Font << /F1 4 0 R >> /XObject << /Im1 7 0 R /Im2 8 0 R /Im3 9 0 R >> >>",
        {**HELVETICA_FONT,
            7: stream(b"/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 "
                      b"/ColorSpace /DeviceRGB", rgb),
            8: stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                      b"/ColorSpace /DeviceGray", bytes(16)),
            9: stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
                      b"/ColorSpace /DeviceGray", grey, compress=True),
        })))

    # PDF 1.5: the page objects live in a compressed object stream, found
    # through a cross-reference stream only.
    members = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                  b"/Contents 5 0 R >>",
               4: HELVETICA_FONT[4]}
    header, body = b"", b""
    for number, text in members.items():
        header += b"%d %d " % (number, len(body))
        body += text + b"\n"
    content = zlib.compress(b"BT /F1 12 Tf 72 720 Td (Hidden in object streams) Tj ET")
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    offsets[5] = len(out)
    out += b"5 0 obj\n<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream\nendobj\n"
    packed = zlib.compress(header + body)
    offsets[6] = len(out)
    out += (b"6 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode >>\nstream\n"
            % (len(members), len(header), len(packed)) + packed + b"\nendstream\nendobj\n")
    rows = [b"\x00\x00\x00\xff\xff"]
    for number in range(1, 8):
        if number in members:
            rows.append(b"\x02" + (6).to_bytes(3, "big") + bytes([list(members).index(number)]))
        elif number in offsets:
            rows.append(b"\x01" + offsets[number].to_bytes(3, "big") + b"\x00")
        else:
            rows.append(b"\x01" + len(out).to_bytes(3, "big") + b"\x00")  # the xref stream itself
    xref_data = zlib.compress(b"".join(rows))
    xref_offset = len(out)
    out += (b"7 0 obj\n<< /Type /XRef /Size 8 /W [1 3 1] /Root 1 0 R /Length %d /Filter /FlateDecode >>\nstream\n"
            % len(xref_data) + xref_data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref_offset)
    write("object_streams.pdf", bytes(out))


def png_up(data, columns):
    """PNG 'Up' prediction (filter type 2 on every row) of `columns`-byte rows."""
    out, previous = bytearray(), bytes(columns)
    for start in range(0, len(data), columns):
        row = data[start:start + columns].ljust(columns, b"\0")
        out += b"\x02" + bytes((row[i] - previous[i]) & 0xFF for i in range(columns))
        previous = row
    return bytes(out)


def tiff_predicted(data, columns, colors):
    """TIFF predictor 2 of 8-bit samples: each sample minus the one a pixel before."""
    out = bytearray()
    row_bytes = columns * colors
    for start in range(0, len(data), row_bytes):
        row = data[start:start + row_bytes]
        out += bytes((row[i] - (row[i - colors] if i >= colors else 0)) & 0xFF for i in range(len(row)))
    return bytes(out)


def make_predictors():
    # The page and its font sit in an object stream stored with the PNG Up
    # predictor; the content stream uses it too; a 16-bit RGB image uses it
    # (6 bytes a pixel), an 8-bit RGB image the TIFF predictor.
    content = b"BT /F1 12 Tf 72 720 Td (Predicted rows decode) Tj ET q 40 0 0 40 72 600 cm /Im1 Do Q " \
              b"q 40 0 0 40 72 500 cm /Im2 Do Q"
    wide = b"".join(bytes((x * 40, 0x12, 0x34, 0x56, 0xFF, 0xFF)) for y in range(6) for x in range(6))
    rgb = b"".join(bytes((x * 40, y * 40, 0x80)) for y in range(6) for x in range(6))
    members = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
                  b"/XObject << /Im1 7 0 R /Im2 8 0 R >> >> /Contents 5 0 R >>",
               4: HELVETICA_FONT[4]}
    header, body = b"", b""
    for number, text in members.items():
        header += b"%d %d " % (number, len(body))
        body += text + b"\n"
    packed = zlib.compress(png_up(header + body, 10))
    objects = {
        5: stream(b"/DecodeParms << /Predictor 12 /Columns 7 >> /Filter /FlateDecode", zlib.compress(png_up(content, 7))),
        6: b"<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode /DecodeParms [<< /Predictor 12 "
           b"/Columns 10 >>] >>\nstream\n" % (len(members), len(header), len(packed)) + packed + b"\nendstream",
        7: stream(b"/Type /XObject /Subtype /Image /Width 6 /Height 6 /BitsPerComponent 16 /ColorSpace /DeviceRGB "
                  b"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /BitsPerComponent 16 /Columns 6 >>",
                  zlib.compress(png_up(wide, 36))),
        8: stream(b"/Type /XObject /Subtype /Image /Width 6 /Height 6 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                  b"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 6 >>",
                  zlib.compress(tiff_predicted(rgb, 6, 3))),
    }
    write("predictors.pdf", pdf_bytes(objects, version="1.5"))


def make_encrypted():
    """The same small document encrypted by qpdf with an empty user password
    in every revision of the standard handler, and once with a user password."""
    if not shutil.which("qpdf"):
        return
    checkers = bytes((x ^ y) & 1 for y in range(16) for x in range(16))
    source = pdf_bytes(pages_document(
        [b"BT /F1 12 Tf 72 720 Td (Sealed words come out) Tj ET q 50 0 0 50 72 500 cm /Im1 Do Q"],
        b"<< /Font << /F1 4 0 R >> /XObject << /Im1 7 0 R >> >>",
        {**HELVETICA_FONT,
            7: stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
                      b"/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]", checkers, compress=True)}))
    work = tempfile.mkdtemp()
    try:
        plain = os.path.join(work, "plain.pdf")
        with open(plain, "wb") as f:
            f.write(source)
        weak = ["--allow-weak-crypto"]
        variants = {
            "encrypted_r2_rc4_40.pdf": weak + ["--encrypt", "", "owner", "40", "--"],
            "encrypted_r3_rc4_128.pdf": weak + ["--encrypt", "", "owner", "128", "--use-aes=n", "--"],
            "encrypted_r4_aes_128.pdf": ["--encrypt", "", "owner", "128", "--use-aes=y", "--"],
            "encrypted_r5_aes_256.pdf": ["--encrypt", "", "owner", "256", "--force-R5", "--"],
            "encrypted_r6_aes_256.pdf": ["--object-streams=generate", "--encrypt", "", "owner", "256", "--"],
            "encrypted_user_password.pdf": ["--encrypt", "secret", "owner", "256", "--"],
        }
        for name, options in variants.items():
            subprocess.run(["qpdf", "--static-id", "--warning-exit-0"] + options + [plain, os.path.join(HERE, name)], check=True)
    finally:
        shutil.rmtree(work)


def make_compact_font_encoding():
    """The groff document with the text font's /Encoding entry blanked out:
    its codes then mean what the embedded compact (CFF) font program's own
    encoding says (the "fi" ligature at 140 among them)."""
    with open(os.path.join(HERE, "groff_two_pages.pdf"), "rb") as f:
        data = f.read()
    entry = b"/Encoding 18 0 R"
    assert data.count(entry) == 1
    write("compact_font_encoding.pdf", data.replace(entry, b" " * len(entry)))


def make_with_producers():
    work = tempfile.mkdtemp()
    try:
        if shutil.which("groff") and shutil.which("ps2pdf"):
            source = os.path.join(work, "report.ms")
            with open(source, "w") as f:
                f.write(".TL\nQuarterly storage report\n.PP\n"
                        "The archive keeps every document that the office receives, and the search "
                        "index answers questions about them within a second.\n.bp\n.PP\n"
                        "Second page: retention rules, backup windows and the names of the "
                        "responsible people are listed here.\n")
            ps = subprocess.run(["groff", "-Tps", "-ms", source], check=True, capture_output=True).stdout
            ps_path = os.path.join(work, "report.ps")
            with open(ps_path, "wb") as f:
                f.write(ps)
            subprocess.run(["ps2pdf", ps_path, os.path.join(HERE, "groff_two_pages.pdf")], check=True)
        if shutil.which("soffice"):
            text = os.path.join(work, "russian.txt")
            with open(text, "w", encoding="utf-8") as f:
                f.write("Поисковая система хранит документы\nи находит все формы слова в тексте.\n")
            subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", work, text],
                           check=True, capture_output=True)
            shutil.copy(os.path.join(work, "russian.pdf"), os.path.join(HERE, "libreoffice_russian.pdf"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    make_handwritten()
    make_predictors()
    make_encrypted()
    make_with_producers()
    make_compact_font_encoding()
