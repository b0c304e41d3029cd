#!/usr/bin/python3
"""Rewrites a compound file whose streams all sit in the root storage,
leaving out the streams named on the command line (LibreOffice's
PowerPoint export always stores a large thumbnail in the summary
information, which the fixtures do not need).

    repack_cfb.py IN OUT [STREAM_TO_DROP ...]

Writes version 3 (512-byte sectors, 64-byte mini sectors, mini streams
below 4096 bytes); needs python3-olefile to read.
"""
import struct
import sys

import olefile

SECTOR, MINI, CUTOFF = 512, 64, 4096
FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


def pad(data, size):
    return data + b"\0" * (-len(data) % size)


def chain(table, first, count):
    for i in range(count):
        table.append(first + i + 1 if i + 1 < count else END)


def sort_key(name):
    return (len(name), name.upper())


def link_balanced(entries, ids, lo, hi, depth, black_depth):
    if lo >= hi:
        return FREE
    mid = (lo + hi) // 2
    e = entries[ids[mid]]
    e["color"] = 1 if depth < black_depth else 0
    e["left"] = link_balanced(entries, ids, lo, mid, depth + 1, black_depth)
    e["right"] = link_balanced(entries, ids, mid + 1, hi, depth + 1, black_depth)
    return ids[mid]


def main():
    source, target, drop = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    ole = olefile.OleFileIO(source)
    streams = []
    for path in ole.listdir(streams=True, storages=False):
        if len(path) != 1:
            sys.exit("only root-level streams are supported: %r" % path)
        if path[0] not in drop:
            streams.append((path[0], ole.openstream(path[0]).read()))

    # Mini stream for small streams, regular sectors for the others.
    mini_data, mini_fat, big = b"", [], []
    entries = [{"name": "Root Entry", "type": 5}]
    for name, data in streams:
        e = {"name": name, "type": 2, "size": len(data)}
        if len(data) < CUTOFF:
            e["start"] = len(mini_data) // MINI if data else END
            chain(mini_fat, len(mini_data) // MINI, len(pad(data, MINI)) // MINI)
            mini_data += pad(data, MINI)
        else:
            big.append((e, data))
        entries.append(e)

    ids = sorted(range(1, len(entries)), key=lambda i: sort_key(entries[i]["name"]))
    black_depth = (len(ids) + 1).bit_length() - 1
    entries[0]["child"] = link_balanced(entries, ids, 0, len(ids), 0, black_depth)

    # Sector order: stream data, mini stream, mini FAT, directory, FAT.
    body, fat = b"", []

    def place(data):
        nonlocal body
        first = len(body) // SECTOR
        data = pad(data, SECTOR)
        chain(fat, first, len(data) // SECTOR)
        body += data
        return first

    for e, data in big:
        e["start"] = place(data)
    entries[0]["start"] = place(mini_data) if mini_data else END
    entries[0]["size"] = len(mini_data)
    mini_fat_bytes = b"".join(struct.pack("<I", x) for x in mini_fat)
    mini_fat_start = place(mini_fat_bytes) if mini_fat else END
    while len(entries) % (SECTOR // 128):
        entries.append({"name": "", "type": 0, "color": 0, "start": 0})
    dir_bytes = b""
    for e in entries:
        name = e["name"].encode("utf-16-le") + b"\0\0" if e["name"] else b""
        dir_bytes += struct.pack("<64sHBBIII16sIQQIII", name, len(name), e["type"], e.get("color", 1),
                                 e.get("left", FREE), e.get("right", FREE), e.get("child", FREE),
                                 b"\0" * 16, 0, 0, 0, e.get("start", END), e.get("size", 0), 0)
    dir_start = place(dir_bytes)
    fat_count = 1
    while (len(fat) + fat_count) > fat_count * SECTOR // 4:
        fat_count += 1
    fat_start = len(fat)
    fat += [FATSECT] * fat_count
    if fat_count > 109:
        sys.exit("file too large for a header-only allocation table")
    fat_bytes = pad(b"".join(struct.pack("<I", x) for x in fat), SECTOR)
    fat_bytes += struct.pack("<I", FREE) * ((fat_count * SECTOR - len(fat_bytes)) // 4)
    body += fat_bytes

    difat = [fat_start + i for i in range(fat_count)] + [FREE] * (109 - fat_count)
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", b"\0" * 16, 0x3E, 3,
                         0xFFFE, 9, 6, b"\0" * 6, 0, fat_count, dir_start, 0, CUTOFF, mini_fat_start,
                         len(mini_fat_bytes) and len(pad(mini_fat_bytes, SECTOR)) // SECTOR, END, 0)
    header += b"".join(struct.pack("<I", x) for x in difat)
    with open(target, "wb") as f:
        f.write(header + body)


if __name__ == "__main__":
    main()
