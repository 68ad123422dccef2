; Sample program: the main module.  It sets up its data group and stack,
; then prints a greeting through a routine of util.asm.
;
;   nasm -f obj -o main.obj main.asm
;   zollink main.obj, util.obj TO demo.lnk

        extern  print_string, newline, line_count
        global  greeting, main

        group   dgroup data bss

segment code public class=CODE align=16
..start:
main:
        mov     ax, dgroup
        mov     ds, ax
        mov     ax, stack
        mov     ss, ax
        mov     sp, stack_top

        mov     si, greeting
        call    far print_string
        call    far newline
        inc     word [line_count wrt dgroup]

        mov     ax, 4C00h               ; end the program
        int     21h

segment data public class=DATA align=2
greeting:
        db      "Hello from the linked sample", 0

segment bss public class=BSS align=2
scratch: resb   16

segment stack stack class=STACK align=16
        resb    256
stack_top:
