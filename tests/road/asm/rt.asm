; Runtime of the road programs: output through port E9H, far procedures.
        cpu     8086
        global  putc, puts, puthex, putnl

OUT_PORT equ 0E9h

segment RTCODE public class=CODE align=1

; Prints AL.
putc:   out     OUT_PORT, al
        retf

; Prints the zero-ended string at DS:SI.
puts:   push    ax
        push    si
.next:  lodsb
        or      al, al
        jz      .done
        out     OUT_PORT, al
        jmp     short .next
.done:  pop     si
        pop     ax
        retf

; Prints AX as four hex digits.
puthex: push    ax
        push    bx
        push    cx
        push    dx
        mov     dx, ax
        mov     bx, 4
.digit: mov     cl, 4
        rol     dx, cl
        mov     al, dl
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   out     OUT_PORT, al
        dec     bx
        jnz     .digit
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        retf

; Prints a line end.
putnl:  push    ax
        mov     al, 10
        out     OUT_PORT, al
        pop     ax
        retf
