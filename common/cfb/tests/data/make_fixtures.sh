#!/bin/sh
# Makes the compound-file fixtures written by other tools. Run by hand;
# needs LibreOffice (soffice) and python3-olefile.
#   word97.doc           - a Word 97-2003 document saved by LibreOffice
#                          (version 3, 512-byte sectors)
#   word97.doc.manifest  - every stream of it as olefile reads it:
#                          "path<TAB>size<TAB>crc32" per line
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf 'Compound file fixture.\nA second paragraph with some words.\n' > "$work/word97.txt"
soffice --headless --convert-to doc:"MS Word 97" --outdir "$work" "$work/word97.txt" >/dev/null
cp "$work/word97.doc" "$here/word97.doc"

/usr/bin/python3 - "$here/word97.doc" > "$here/word97.doc.manifest" <<'PY'
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1])
for path in sorted(ole.listdir(streams=True, storages=False)):
    data = ole.openstream(path).read()
    print("%s\t%d\t%d" % ("/".join(path), len(data), zlib.crc32(data)))
PY
