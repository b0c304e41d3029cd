#!/usr/bin/python3
"""Cuts the streams of a compound file into fuzz seeds.

    cut_streams.py FILE STREAM[+STREAM...] SEED [--lengths N|--user-byte]

Writes the named streams back to back into SEED. With --lengths N the first
N streams are preceded by their lengths (u32 little-endian each), as the
Word harness reads them; with --user-byte the first stream's length is
written as one byte (at most 255), as the presentation harness reads it. A
stream name may be "A|B": the first of them that exists.
"""
import struct
import sys


def read_compound(path):
    data = open(path, "rb").read()
    shift = struct.unpack_from("<H", data, 30)[0]
    mini_shift = struct.unpack_from("<H", data, 32)[0]
    size = 1 << shift
    n_fat, first_dir = struct.unpack_from("<II", data, 44)[0], struct.unpack_from("<I", data, 48)[0]
    mini_cutoff, first_minifat = struct.unpack_from("<II", data, 56)
    difat = list(struct.unpack_from("<109I", data, 76))[:n_fat]

    def sector(s):
        return data[(s + 1) * size:(s + 2) * size]

    fat = []
    for s in difat:
        fat += struct.unpack("<%dI" % (size // 4), sector(s))

    def chain(start):
        out, s = b"", start
        while s < 0xFFFFFFFA:
            out += sector(s)
            s = fat[s]
        return out

    directory = chain(first_dir)
    entries = []
    for at in range(0, len(directory), 128):
        e = directory[at:at + 128]
        name_len = struct.unpack_from("<H", e, 64)[0]
        name = e[:max(name_len - 2, 0)].decode("utf-16-le")
        kind = e[66]
        start, length = struct.unpack_from("<IQ", e, 116)
        entries.append((name, kind, start, length))
    root = entries[0]
    mini_stream = chain(root[2])
    minifat = struct.unpack("<%dI" % (len(chain(first_minifat)) // 4), chain(first_minifat)) \
        if first_minifat < 0xFFFFFFFA else ()

    def stream(name):
        for n, kind, start, length in entries:
            if kind != 2 or n != name:
                continue
            if length >= mini_cutoff:
                return chain(start)[:length]
            out, s, m = b"", start, 1 << mini_shift
            while s < 0xFFFFFFFA:
                out += mini_stream[s * m:(s + 1) * m]
                s = minifat[s]
            return out[:length]
        return None

    return stream


def main():
    path, names, seed = sys.argv[1], sys.argv[2].split("+"), sys.argv[3]
    stream = read_compound(path)
    parts = []
    for alternatives in names:
        found = next((s for s in (stream(a) for a in alternatives.split("|")) if s is not None), b"")
        parts.append(found)
    head = b""
    if "--lengths" in sys.argv:
        n = int(sys.argv[sys.argv.index("--lengths") + 1])
        head = b"".join(struct.pack("<I", len(p)) for p in parts[:n])
    elif "--user-byte" in sys.argv:
        parts[0] = parts[0][:255]
        head = bytes([len(parts[0])])
    open(seed, "wb").write(head + b"".join(parts))


if __name__ == "__main__":
    main()
