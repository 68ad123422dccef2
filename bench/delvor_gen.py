#!/usr/bin/env python3
"""Writes an absolute module of N modules with CodeView data for delvor.

    bench/delvor_gen.py N OUT.abs

Each module has its own code segment (16 bytes), a $$TYPES segment (a
16-bit scalar and a near pointer to it) and a $$SYMBOLS segment (a near
procedure with a BP-relative and a local data symbol), a LINNUM record,
four publics in the header and a class-0xC7 comment giving one of them
CodeView type 513.  Segments lie one after another from 0x10000.
"""
import struct
import sys


def rec(rtype, body):
    data = bytes([rtype]) + struct.pack("<H", len(body) + 1) + body
    return data + bytes([(-sum(data)) & 0xFF])


def name(s):
    b = s.encode()
    return bytes([len(b)]) + b


def idx(v):
    return bytes([v]) if v < 0x80 else bytes([0x80 | (v >> 8), v & 0xFF])


def types_bytes():
    scalar = bytes([0x7B, 0x10, 0x7D])                    # 512: 16-bit signed
    pointer = bytes([0x7A, 0x74, 0x83, 0x00, 0x02])       # 513: near pointer to 512
    return b"".join(bytes([1]) + struct.pack("<H", len(r)) + r for r in (scalar, pointer))


def symbols_bytes(i):
    def sym(kind, fields):
        return bytes([len(fields) + 1, kind]) + fields
    proc = sym(1, struct.pack("<HHHHHH", 0, 0, 16, 0, 16, 0) + b"\x00" + name(f"f{i}"))
    bprel = sym(4, struct.pack("<HH", 0xFFFE, 0x81) + name("i"))
    local = sym(5, struct.pack("<HHH", 2, 0, 513) + name(f"d{i}"))
    return proc + bprel + local + sym(2, b"")


def pedata(addr, data):
    return rec(0x84, struct.pack("<HB", addr >> 4, addr & 15) + data)


def main():
    n = int(sys.argv[1])
    out_name = sys.argv[2]
    types = types_bytes()
    out = [rec(0x82, name("BENCH")),
           rec(0x96, name("$$TYPES") + name("$$SYMBOLS") + name("CODE"))]
    addr = 0x10000
    layout = []
    for i in range(n):
        sym = symbols_bytes(i)
        code_at, types_at = addr, addr + 16
        sym_at = types_at + (len(types) + 15) // 16 * 16
        addr = sym_at + (len(sym) + 15) // 16 * 16
        if addr > 0xFFFF0:
            sys.exit("too many modules for the 1-MB space")
        layout.append((code_at, types_at, sym_at, sym))
        for at, length, nm in ((code_at, 16, 3), (types_at, len(types), 1), (sym_at, len(sym), 2)):
            out.append(rec(0x98, bytes([0x00]) + struct.pack("<HBH", at >> 4, at & 15, length)
                           + idx(nm) + idx(nm) + idx(nm)))
    for i, (code_at, _, _, _) in enumerate(layout):
        body = b"\x00\x00" + struct.pack("<H", code_at >> 4)
        for k in range(4):
            body += name(f"p{i}_{k}") + struct.pack("<H", k * 4) + b"\x00"
        out.append(rec(0x90, body))
    for i, (code_at, types_at, sym_at, sym) in enumerate(layout):
        out.append(rec(0x80, name(f"m{i}.c")))
        out.append(rec(0x88, b"\x40\xC7" + name(f"p{i}_1") + struct.pack("<H", 513)))
        out.append(rec(0x94, b"\x00\x00" + struct.pack("<HHH", code_at >> 4, 1, 0)))
        out.append(pedata(code_at, bytes([0x90] * 15 + [0xC3])))
        out.append(pedata(types_at, types))
        out.append(pedata(sym_at, sym))
    out.append(rec(0x8A, b"\x00"))
    with open(out_name, "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()
