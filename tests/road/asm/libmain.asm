; The main module of the library program (with the library greet.lib made
; of lib_greet.asm, lib_unused.asm and util.asm of examples/): it prints
;   lib: library member tally=0008
; lib_greet comes from the library through the external below and prints
; "library member"; tally is a communal variable that lib_greet declares
; too: this module adds 5, lib_greet adds 3.
        cpu     8086
%include "start.inc"
        extern  lib_greet, print_string, print_hex, newline
        common  tally 2
        group   DGROUP DATA

segment CODE public class=CODE align=16
..start:
        PROGRAM_START

        mov     si, s_title
        call    far print_string
        mov     ax, seg tally
        mov     es, ax
        add     word [es:tally], 5
        call    far lib_greet
        mov     si, s_tally
        call    far print_string
        mov     ax, seg tally
        mov     es, ax
        mov     ax, [es:tally]
        call    far print_hex
        call    far newline
        hlt

segment DATA public class=DATA align=2
s_title: db     "lib: ", 0
s_tally: db     " tally=", 0

PROGRAM_STACK
