#!/usr/bin/env python3
"""Writes a synthetic linked module of many segments for timing vorne's
address assignment.

    python3 bench/vorne_segs.py N OUT.lnk [--classes K] [--names P] [--overlays M] [--memory]

Segment i is named S(i mod P) (the absolute module holds one LNAMES record,
so the names must fit 64 KB), is paragraph aligned, 16 to 64 bytes long and
of class i mod K, so
default placement pulls every class together across the whole input.  With
--overlays M the header is an RHEADR, the segments are spread over a root
and M - 1 overlays, and one OVLDEF per overlay follows MODEND.  The names go
into as many LNAMES records as their 16-bit length fields need.  With
--memory every segment has the memory combination: the first goes on top,
every later one (warning 13) by first fit from address 0.
"""
import argparse
import struct


def record(rtype, body):
    data = bytes([rtype]) + struct.pack("<H", len(body) + 1) + body
    return data + bytes([(-sum(data)) & 0xFF])


def name(s):
    b = s.encode()
    return bytes([len(b)]) + b


def index(v):
    return bytes([v]) if v < 0x80 else bytes([0x80 | (v >> 8), v & 0xFF])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", type=int)
    ap.add_argument("out")
    ap.add_argument("--classes", type=int, default=50)
    ap.add_argument("--names", type=int, default=1000)
    ap.add_argument("--overlays", type=int, default=0)
    ap.add_argument("--memory", action="store_true")
    a = ap.parse_args()
    n, k, m = a.n, a.classes, a.overlays
    p = min(a.names, n)
    names = [""] + ["S%d" % i for i in range(p)] + ["C%d" % i for i in range(k)]
    ovl_names = ["ROOT"] + ["OV%d" % i for i in range(1, m)] if m else []
    names += ovl_names
    if len(names) > 32767:
        raise SystemExit("too many names for 15-bit indexes")
    idx = {s: i + 1 for i, s in enumerate(names)}
    out = bytearray()
    if m:
        head = name("BENCH") + bytes([1]) + struct.pack("<HHH", n, 0, m)
        ovl_pos = 3 + len(head)
        out += record(0x6E, head + struct.pack("<IIIII", 0, 0, 0, 0, 0))
    else:
        out += record(0x82, name("BENCH"))
    body = b""
    for s in names:
        if len(body) + len(s) + 1 > 60000:
            out += record(0x96, body)
            body = b""
        body += name(s)
    out += record(0x96, body)
    acbp = (3 << 5) | ((1 if a.memory else 2) << 2)
    for i in range(n):
        length = 16 + (i * 7) % 49
        ovl = idx[ovl_names[i % m]] if m else idx[""]
        out += record(0x98, bytes([acbp]) + struct.pack("<H", length)
                      + index(idx["S%d" % (i % p)]) + index(idx["C%d" % (i % k)]) + index(ovl))
    out += record(0x8A, bytes([0]))
    if m:
        off = len(out)
        for o in ovl_names:
            out += record(0x76, name(o) + struct.pack("<I", 0) + bytes([0]))
        out[ovl_pos:ovl_pos + 4] = struct.pack("<I", off)
        hlen = out[1] | (out[2] << 8)
        out[3 + hlen - 1] = (-sum(out[:3 + hlen - 1])) & 0xFF
    with open(a.out, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
