; The main module of the library program (with the library greet.lib made
; of lib_greet.asm, lib_unused.asm and rt.asm): it prints
;   lib: library member tally=0008
; lib_greet comes from the library through the external below and prints
; "library member"; tally is a communal variable that lib_greet declares
; too: this module adds 5, lib_greet adds 3.
        cpu     8086
        extern  lib_greet, puts, puthex, putnl
        common  tally 2
        group   DGROUP DATA

segment CODE public class=CODE align=16
..start:
        mov     ax, DGROUP
        mov     ds, ax
        mov     ax, STACK
        mov     ss, ax
        mov     sp, stack_top

        mov     si, s_title
        call    far puts
        mov     ax, seg tally
        mov     es, ax
        add     word [es:tally], 5
        call    far lib_greet
        mov     si, s_tally
        call    far puts
        mov     ax, seg tally
        mov     es, ax
        mov     ax, [es:tally]
        call    far puthex
        call    far putnl
        hlt

segment DATA public class=DATA align=2
s_title: db     "lib: ", 0
s_tally: db     " tally=", 0

segment STACK stack class=STACK align=16
        resb    256
stack_top:
