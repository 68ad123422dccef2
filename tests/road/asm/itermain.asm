; The iterated-data program: the module iter (made by the test with the
; record builder) holds iter_tab, 15 bytes given as iterated data in its
; segment ITER, and 12 bytes of iterated data at the physical address
; 9000:0000.  The program prints both and their byte sums:
;   iter: lidata=ababCababCababC sum=055B pidata=xyzxyzxyzxyz sum=05AC
        cpu     8086
        extern  putc, puts, puthex, putnl
        extern  iter_tab
        group   DGROUP DATA

segment CODE public class=CODE align=16
..start:
        mov     ax, DGROUP
        mov     ds, ax
        mov     ax, STACK
        mov     ss, ax
        mov     sp, stack_top
        mov     si, s_lidata
        call    far puts
        mov     ax, seg iter_tab
        mov     es, ax
        mov     di, iter_tab
        mov     cx, 15
        call    show
        mov     si, s_pidata
        call    far puts
        mov     ax, 9000h
        mov     es, ax
        xor     di, di
        mov     cx, 12
        call    show
        call    far putnl
        hlt

; Prints CX bytes at ES:DI, then " sum=" and their sum.
show:   xor     bx, bx
.next:  mov     al, [es:di]
        call    far putc
        xor     ah, ah
        add     bx, ax
        inc     di
        loop    .next
        mov     si, s_sum
        call    far puts
        mov     ax, bx
        call    far puthex
        ret

segment DATA public class=DATA align=2
s_lidata: db    "iter: lidata=", 0
s_pidata: db    " pidata=", 0
s_sum:    db    " sum=", 0

segment STACK stack class=STACK align=16
        resb    256
stack_top:
