; Sample program: console output routines used by main.asm.

        global  print_string, newline, line_count
        group   dgroup data bss

segment utilcode public class=CODE align=1

; Prints the zero-ended string at DS:SI.
print_string:
        push    ax
        push    dx
.next:  lodsb
        or      al, al
        jz      .done
        mov     dl, al
        mov     ah, 2
        int     21h
        jmp     short .next
.done:  pop     dx
        pop     ax
        retf

; Prints a line end.
newline:
        push    ds
        push    si
        mov     ax, dgroup
        mov     ds, ax
        mov     si, crlf
        call    far print_string
        pop     si
        pop     ds
        retf

segment data public class=DATA align=2
crlf:   db      13, 10, 0

segment bss public class=BSS align=2
line_count: resw 1

segment stack stack class=STACK align=16
        resb    128
