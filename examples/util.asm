; Sample program: output routines used by main.asm.  They write to port
; E9H (the debug console of qemu; zolrun prints what it receives there).
; The road tests (tests/road) link the same routines into their programs.
; The routines print from the caller's DS and keep no data of their own, so
; this module adds nothing to the caller's data group and defines none.

        cpu     8086
        global  print_char, print_string, print_hex, print_dec, newline

OUT_PORT equ 0E9h

segment utilcode public class=CODE align=1

; Prints AL.
print_char:
        out     OUT_PORT, al
        retf

; Prints the zero-ended string at DS:SI.
print_string:
        push    ax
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
print_hex:
        push    ax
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

; Prints AX in decimal.
print_dec:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.out:   pop     ax
        add     al, '0'
        out     OUT_PORT, al
        loop    .out
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        retf

; Prints a line end.
newline:
        push    ax
        mov     al, 10
        out     OUT_PORT, al
        pop     ax
        retf

segment stack stack class=STACK align=16
        resb    128
