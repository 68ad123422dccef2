#!/usr/bin/env python3
"""Writes one synthetic program of N modules in two forms.

omf/mNNNN.asm  16-bit modules for `nasm -f obj`: each has its own code
               segment of class CODE, a DATA piece in DGROUP, 8 publics
               (4 procedures, 4 data words) and far calls and data
               references to the next module.
elf/mNNNN.asm  the same program as 32-bit ELF modules (one .text, one
               .data, the same symbols and references) for the GNU and
               LLVM linkers.
"""
import os
import sys


def omf_module(i, n):
    nxt = (i + 1) % n
    lines = [f"; module {i} of {n}", f"segment CODE{i} public class=CODE"]
    if i == 0:
        lines.append("..start:")
    for k in range(4):
        lines.append(f"global f{i}_{k}")
    for k in range(4):
        lines.append(f"extern f{nxt}_{k}")
        lines.append(f"extern d{nxt}_{k}")
    for k in range(4):
        lines += [
            f"f{i}_{k}:",
            f"    mov ax, [d{nxt}_{k}]",
            f"    call (seg f{nxt}_{k}):f{nxt}_{k}",
            "    retf",
        ]
    lines += ["segment DATA public class=DATA", "group DGROUP DATA"]
    for k in range(4):
        lines += [f"global d{i}_{k}", f"d{i}_{k}: dw {i * 4 + k}"]
    if i == 0:
        lines += ["segment STACK stack class=STACK", "    resb 256"]
    return "\n".join(lines) + "\n"


def elf_module(i, n):
    nxt = (i + 1) % n
    lines = [f"; module {i} of {n}", "bits 32", "section .text"]
    for k in range(4):
        lines.append(f"global f{i}_{k}")
    for k in range(4):
        lines.append(f"extern f{nxt}_{k}")
        lines.append(f"extern d{nxt}_{k}")
    for k in range(4):
        lines += [
            f"f{i}_{k}:",
            f"    mov eax, [d{nxt}_{k}]",
            f"    call f{nxt}_{k}",
            "    ret",
        ]
    lines += ["section .data"]
    for k in range(4):
        lines += [f"global d{i}_{k}", f"d{i}_{k}: dd {i * 4 + k}"]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen.py N DIR")
    n = int(sys.argv[1])
    out = sys.argv[2]
    for form, fn in (("omf", omf_module), ("elf", elf_module)):
        d = os.path.join(out, form)
        os.makedirs(d, exist_ok=True)
        for i in range(n):
            with open(os.path.join(d, f"m{i:04d}.asm"), "w") as f:
                f.write(fn(i, n))


if __name__ == "__main__":
    main()
