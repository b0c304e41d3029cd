#!/usr/bin/env python3
"""Makes the document fixtures of the RTF and Word reader tests.

Writes a flat OpenDocument text with Russian and English text, a table, a
hyperlink, an inline JPEG, a floating PNG and an inline Windows metafile that
holds a stretched bitmap, then lets LibreOffice save it as RTF and as Word
97-2003. Needs python3, netpbm (pnmtojpeg) and LibreOffice; run by hand:

    python3 retrieval/rtf/tests/data/make_fixtures.py
"""
import base64
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
WORD_DATA = os.path.join(HERE, "..", "..", "..", "word", "tests", "data")


def gradient(width, height):
    """Rows of RGB triples, top row first."""
    return [[((x * 255) // max(width - 1, 1), (y * 255) // max(height - 1, 1), 128)
             for x in range(width)] for y in range(height)]


def png_bytes(rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def jpeg_bytes(rows):
    height, width = len(rows), len(rows[0])
    ppm = b"P6 %d %d 255\n" % (width, height) + bytes(c for row in rows for px in row for c in px)
    return subprocess.run(["pnmtojpeg", "-quality=80"], input=ppm, check=True,
                          capture_output=True).stdout


def wmf_with_bitmap(rows):
    """A placeable metafile drawing one 24-bit DIB with META_DIBSTRETCHBLT."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = b""
    for row in reversed(rows):  # bottom-up
        line = bytes(c for px in row for c in reversed(px))  # BGR
        pixels += line + b"\0" * (stride - len(line))
    dib = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels
    if len(dib) % 2:
        dib += b"\0"

    def record(function, payload):
        return struct.pack("<IH", (6 + len(payload)) // 2, function) + payload

    records = (record(0x0103, struct.pack("<h", 8)) +                     # SETMAPMODE anisotropic
               record(0x020B, struct.pack("<hh", 0, 0)) +                 # SETWINDOWORG
               record(0x020C, struct.pack("<hh", height, width)) +        # SETWINDOWEXT
               record(0x0B41, struct.pack("<Ihhhhhhhh", 0x00CC0020, height, width, 0, 0,
                                          height, width, 0, 0) + dib) +
               record(0x0000, b""))
    total_words = (18 + len(records)) // 2
    max_record = max(len(dib) + 26, 8) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, total_words, 0, max_record, 0)
    apm = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width * 15, height * 15, 1440, 0)
    checksum = 0
    for i in range(10):
        checksum ^= struct.unpack_from("<H", apm, i * 2)[0]
    return apm + struct.pack("<H", checksum) + header + records


def image_frame(name, mime, data, anchor, width_cm, height_cm, wrap=""):
    return ('<draw:frame draw:name="%s" text:anchor-type="%s" svg:width="%.2fcm" '
            'svg:height="%.2fcm" draw:z-index="0"%s><draw:image><office:binary-data>%s'
            '</office:binary-data></draw:image></draw:frame>'
            % (name, anchor, width_cm, height_cm, wrap, base64.b64encode(data).decode()))


def document(jpeg, png, wmf):
    cells = "".join("<table:table-cell><text:p>%s</text:p></table:table-cell>" % t
                    for t in ("alpha", "бета", "gamma"))
    body = (
        "<text:p>Hello world, this is the QELIX reader fixture.</text:p>"
        "<text:p>Привет, мир! Русский текст с буквами ёлка и щука.</text:p>"
        "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"3\"/>"
        "<table:table-row>%s</table:table-row></table:table>"
        "<text:p>See <text:a xlink:type=\"simple\" xlink:href=\"http://example.org/\">"
        "the example site</text:a> for more.</text:p>"
        "<text:p>Inline picture %s here.</text:p>"
        "<text:p>%sFloating picture paragraph.</text:p>"
        "<text:p>Metafile %s done.</text:p>"
        "<text:p>Последний абзац документа.</text:p>"
        % (cells,
           image_frame("jpeg", "image/jpeg", jpeg, "as-char", 0.8, 0.8),
           image_frame("png", "image/png", png, "paragraph", 1.0, 1.0,
                       ' svg:x="0cm" svg:y="0cm"'),
           image_frame("wmf", "image/x-wmf", wmf, "as-char", 1.2, 1.2)))
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
            "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
            "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
            "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
            "fo:language=\"ru\" fo:country=\"RU\"/></style:default-style></office:styles>"
            "<office:body><office:text>%s</office:text></office:body></office:document>" % body)


def as_cyrillic_writer(rtf):
    """LibreOffice in a C locale gives Cyrillic letters the fallback '?'; a
    writer in a Russian locale gives their Windows-1251 byte, as here."""
    def fallback(m):
        byte = chr(int(m.group(1))).encode("cp1251", errors="replace")[0]
        return b"\\u%s\\'%02x" % (m.group(1), byte)
    rtf = re.sub(rb"\\u(\d+)\\'3f", fallback, rtf)
    return rtf.replace(b"\\ansicpg1252", b"\\ansicpg1251")


def main():
    jpeg = jpeg_bytes(gradient(16, 16))
    png = png_bytes(gradient(12, 10))
    wmf = wmf_with_bitmap(gradient(40, 40))
    work = tempfile.mkdtemp()
    try:
        source = os.path.join(work, "mixed.fodt")
        with open(source, "w", encoding="utf-8") as f:
            f.write(document(jpeg, png, wmf))
        for fmt, target in (("rtf", HERE), ("doc:MS Word 97", WORD_DATA)):
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                            "--convert-to", fmt, "--outdir", work, source], check=True,
                           capture_output=True)
            ext = fmt.split(":")[0]
            with open(os.path.join(work, "mixed." + ext), "rb") as f:
                data = f.read()
            if ext == "rtf":
                data = as_cyrillic_writer(data)
            with open(os.path.join(target, "mixed." + ext), "wb") as f:
                f.write(data)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
