; The iterated-data program: the module iter (made by the test with the
; record builder) holds iter_tab, 15 bytes given as iterated data in its
; segment ITER, and 12 bytes of iterated data at the physical address
; 9000:0000.  The program prints both and their byte sums:
;   iter: lidata=ababCababCababC sum=055B pidata=xyzxyzxyzxyz sum=05AC
        cpu     8086
%include "start.inc"
        extern  print_char, print_string, print_hex, newline
        extern  iter_tab
        group   DGROUP DATA

segment CODE public class=CODE align=16
..start:
        PROGRAM_START
        mov     si, s_lidata
        call    far print_string
        mov     ax, seg iter_tab
        mov     es, ax
        mov     di, iter_tab
        mov     cx, 15
        call    show
        mov     si, s_pidata
        call    far print_string
        mov     ax, 9000h
        mov     es, ax
        xor     di, di
        mov     cx, 12
        call    show
        call    far newline
        hlt

; Prints CX bytes at ES:DI, then " sum=" and their sum.
show:   xor     bx, bx
.next:  mov     al, [es:di]
        call    far print_char
        xor     ah, ah
        add     bx, ax
        inc     di
        loop    .next
        mov     si, s_sum
        call    far print_string
        mov     ax, bx
        call    far print_hex
        ret

segment DATA public class=DATA align=2
s_lidata: db    "iter: lidata=", 0
s_pidata: db    " pidata=", 0
s_sum:    db    " sum=", 0

PROGRAM_STACK
