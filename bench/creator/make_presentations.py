#!/usr/bin/env python3
"""Turns real documents into presentations for the benchmark corpus.

usage: make_presentations.py OUT_FOLDER FILE...

Each FILE (an HTML page, or a plain UTF-8 text such as a rendered manual
page) becomes OUT_FOLDER/<name>.fodp, a flat OpenDocument presentation:
every heading starts a slide with that heading as its title and the
paragraphs below it as its outline, split over several slides when long.
LibreOffice then converts the .fodp files to PowerPoint. The output
depends only on the input files, so the corpus stays reproducible.
"""
import html
import html.parser
import os
import re
import sys

SLIDE_CHARS = 1200  # text per slide before the section continues on the next


class HtmlSections(html.parser.HTMLParser):
    """Collects (heading, [paragraph, ...]) pairs from an HTML page."""

    BLOCKS = {"p", "li", "dt", "dd", "pre", "td", "th", "blockquote"}
    HEADINGS = {"h1", "h2", "h3", "h4"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.sections = []
        self.skip = 0
        self.text = []
        self.kind = None

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "head"):
            self.skip += 1
        elif tag in self.HEADINGS or tag in self.BLOCKS:
            self.flush()
            self.kind = "heading" if tag in self.HEADINGS else "block"

    def handle_endtag(self, tag):
        if tag in ("script", "style", "head"):
            self.skip = max(0, self.skip - 1)
        elif tag in self.HEADINGS or tag in self.BLOCKS:
            self.flush()

    def handle_data(self, data):
        if not self.skip and self.kind:
            self.text.append(data)

    def flush(self):
        text = re.sub(r"\s+", " ", "".join(self.text)).strip().replace("\u00b6", "")
        self.text = []
        if not text:
            return
        if self.kind == "heading" or not self.sections:
            self.sections.append((text if self.kind == "heading" else "", []))
        else:
            self.sections[-1][1].append(text)


def html_sections(path):
    parser = HtmlSections()
    with open(path, encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    parser.flush()
    return parser.sections


def text_sections(path):
    """Sections of a rendered manual page: headings start at column 0."""
    sections = []
    paragraph = []

    def end_paragraph():
        if paragraph and sections:
            sections[-1][1].append(" ".join(paragraph))
        paragraph.clear()

    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip()
            if line and not line[0].isspace():
                end_paragraph()
                sections.append((line.strip(), []))
            elif not line.strip():
                end_paragraph()
            else:
                paragraph.append(line.strip())
    end_paragraph()
    return sections


def slides(sections):
    for title, paragraphs in sections:
        chunk, size = [], 0
        for p in paragraphs:
            if chunk and size + len(p) > SLIDE_CHARS:
                yield title, chunk
                chunk, size = [], 0
            chunk.append(p)
            size += len(p)
        if chunk or title:
            yield title, chunk


def frame(kind, y, height, paragraphs):
    body = "".join("<text:p>%s</text:p>" % html.escape(p, quote=False) for p in paragraphs)
    return ('<draw:frame presentation:style-name="pr1" draw:layer="layout" svg:x="1.4cm" svg:y="%s" '
            'svg:width="25.2cm" svg:height="%s" presentation:class="%s">'
            '<draw:text-box>%s</draw:text-box></draw:frame>' % (y, height, kind, body))


def presentation(sections):
    pages = []
    for n, (title, paragraphs) in enumerate(slides(sections), 1):
        pages.append('<draw:page draw:name="page%d" draw:master-page-name="Default">%s%s</draw:page>'
                     % (n, frame("title", "0.8cm", "2.8cm", [title] if title else []),
                        frame("outline", "4cm", "13cm", paragraphs)))
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="21cm"/></style:page-layout>
<style:style style:name="pr1" style:family="presentation"><style:graphic-properties draw:fill="none"/><style:text-properties fo:font-size="12pt"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:presentation>
%s
</office:presentation></office:body></office:document>
""" % "\n".join(pages)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        sections = html_sections(path) if path.endswith((".html", ".htm")) else text_sections(path)
        if not sections:
            continue
        name = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(out, name + ".fodp"), "w", encoding="utf-8") as f:
            f.write(presentation(sections))


if __name__ == "__main__":
    main()
