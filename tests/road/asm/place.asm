; The placement program: five paragraph-aligned segments that the locate
; controls of each test case put in different places.  The program prints
; where it found itself running:
;   place: CODE1=xxxx CODE2=xxxx DATA=xxxx CONST=xxxx STACK=xxxx ok
; CODE1 and CODE2 are CS inside each code segment; DATA is DS after it was
; loaded with DGROUP; CONST and STACK are their segment values; "ok" when
; the word read from CONST through ES is 1234H.
        cpu     8086
%include "start.inc"
        extern  print_string, print_hex, newline
        group   DGROUP DATA

segment CODE1 public class=CODE align=16
..start:
        PROGRAM_START
        mov     si, s_code1
        call    far print_string
        mov     ax, cs
        call    far print_hex
        call    far code2_cs
        mov     si, s_data
        call    far print_string
        mov     ax, ds
        call    far print_hex
        mov     si, s_const
        call    far print_string
        mov     ax, CONST
        call    far print_hex
        mov     si, s_stack
        call    far print_string
        mov     ax, ss
        call    far print_hex
        mov     ax, seg magic
        mov     es, ax
        mov     si, s_bad
        cmp     word [es:magic], 1234h
        jne     .end
        mov     si, s_ok
.end:   call    far print_string
        call    far newline
        hlt

segment CODE2 public class=CODE align=16
; Prints " CODE2=" and its own CS.
code2_cs:
        mov     si, s_code2
        call    far print_string
        mov     ax, cs
        call    far print_hex
        retf

segment DATA public class=DATA align=16
s_code1: db     "place: CODE1=", 0
s_code2: db     " CODE2=", 0
s_data:  db     " DATA=", 0
s_const: db     " CONST=", 0
s_stack: db     " STACK=", 0
s_ok:    db     " ok", 0
s_bad:   db     " BAD", 0

segment CONST public class=CONST align=16
magic:   dw     1234h

PROGRAM_STACK
