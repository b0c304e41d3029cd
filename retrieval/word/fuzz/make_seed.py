#!/usr/bin/python3
"""Writes a seed for word_fuzz from a Word document: the lengths of the
"WordDocument" and table streams, then those streams and "Data".

    python3 make_seed.py DOCUMENT.doc SEED_FILE
"""
import struct
import sys

import olefile


def main():
    doc, seed = sys.argv[1], sys.argv[2]
    ole = olefile.OleFileIO(doc)
    wd = ole.openstream("WordDocument").read()
    flags = struct.unpack_from("<H", wd, 0x0A)[0]
    table = ole.openstream("1Table" if flags & 0x0200 else "0Table").read()
    data = ole.openstream("Data").read() if ole.exists("Data") else b""
    with open(seed, "wb") as f:
        f.write(struct.pack("<II", len(wd), len(table)) + wd + table + data)


if __name__ == "__main__":
    main()
