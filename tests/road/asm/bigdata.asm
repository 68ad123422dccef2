; The big-data program: a data segment of several kilobytes, so that nasm
; writes it as many data records and the fixups fall all through them.
; TABLE holds 600 near pointers (offset fixups) to mark and 600 segment
; values (base fixups) of mark, PATTERN 5000 bytes of (i * 7) mod 256.  It
; prints how many of each read back right and the pattern's byte sum:
;   big: offsets=0258 segments=0258 sum=B684
        cpu     8086
%include "start.inc"
        extern  print_string, print_hex, newline
        group   DGROUP DATA

COUNT   equ 600
PLEN    equ 5000

segment CODE public class=CODE align=16
..start:
        PROGRAM_START
        mov     si, s_off
        call    far print_string
        mov     ax, seg table
        mov     es, ax
        xor     bx, bx
        xor     dx, dx
        mov     cx, COUNT
.off:   cmp     word [es:table + bx], mark
        jne     .off_next
        inc     dx
.off_next:
        add     bx, 2
        loop    .off
        mov     ax, dx
        call    far print_hex

        mov     si, s_seg
        call    far print_string
        xor     dx, dx
        mov     cx, COUNT
.seg:   cmp     word [es:table + bx], seg mark
        jne     .seg_next
        inc     dx
.seg_next:
        add     bx, 2
        loop    .seg
        mov     ax, dx
        call    far print_hex

        mov     si, s_sum
        call    far print_string
        mov     ax, seg pattern
        mov     es, ax
        xor     bx, bx
        xor     dx, dx
        mov     cx, PLEN
        xor     ah, ah
.sum:   mov     al, [es:pattern + bx]
        add     dx, ax
        inc     bx
        loop    .sum
        mov     ax, dx
        call    far print_hex
        call    far newline
        hlt

segment DATA public class=DATA align=2
s_off:  db      "big: offsets=", 0
s_seg:  db      " segments=", 0
s_sum:  db      " sum=", 0

segment BIG public class=FAR_DATA align=16
table:
        times COUNT dw mark
        times COUNT dw seg mark
%assign i 0
pattern:
%rep PLEN
        db      (i * 7) % 256
%assign i i + 1
%endrep

segment MARKS public class=FAR_DATA align=16
        db      "...."
mark:   db      "mark", 0

PROGRAM_STACK
