; Sample program: the main module.  It sets up its data group and stack,
; prints a greeting through util.asm, then the sum 1 + 2 + ... + 10:
;   Hello from the located sample
;   sum 1..10 = 0037H = 55
; and stops with HLT.  Output goes to port E9H, which zolrun prints.
;
;   nasm -f obj -o main.obj main.asm
;   zollink main.obj, util.obj TO demo.lnk
;   vorne demo.lnk TO demo.abs
;   tulma demo.abs to demo.hex
;   zolrun demo.hex

        cpu     8086
        extern  print_string, print_hex, print_dec, newline
        global  main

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

        xor     ax, ax                  ; AX = 1 + 2 + ... + 10
        mov     cx, 10
.add:   add     ax, cx
        loop    .add
        mov     si, sum_text
        call    far print_string
        call    far print_hex
        mov     si, equals
        call    far print_string
        call    far print_dec
        call    far newline
        hlt

segment data public class=DATA align=2
greeting: db    "Hello from the located sample", 0
sum_text: db    "sum 1..10 = ", 0
equals:   db    "H = ", 0

segment bss public class=BSS align=2
scratch: resb   16

segment stack stack class=STACK align=16
        resb    256
stack_top:
