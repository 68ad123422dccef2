; Calls and data references across modules.  The main module of the calls
; program (with calls_util.asm and util.asm of examples/); it prints
;   calls: near=002A triple=003F far=0119 table=BEEF msg=util data count=0004
; near: a near call within this module doubles 15H; triple: a near call to
; the other module's piece of the segment CODE triples 15H; far: a far call
; to far_add adds 100H and 19H passed on the stack; table: the second word
; of far_table, a far data reference into another module's segment; msg: a
; string of the other module's part of DGROUP, reached through DS; count:
; bump, called three times directly and once through the far pointer
; bump_ptr of the other module, counts in a DGROUP word of that module.
        cpu     8086
%include "start.inc"
        extern  print_char, print_string, print_hex, newline
        extern  far_add, bump, far_table, util_msg, bump_count, near_triple, bump_ptr
        group   DGROUP DATA

segment CODE public class=CODE align=16
..start:
        PROGRAM_START

        mov     si, s_title
        call    far print_string
        mov     ax, 15h
        call    double
        call    far print_hex

        mov     si, s_triple
        call    far print_string
        mov     ax, 15h
        call    near_triple
        call    far print_hex

        mov     si, s_far
        call    far print_string
        mov     ax, 100h
        push    ax
        mov     ax, 19h
        push    ax
        call    far far_add
        call    far print_hex

        mov     si, s_table
        call    far print_string
        mov     ax, seg far_table
        mov     es, ax
        mov     ax, [es:far_table + 2]
        call    far print_hex

        mov     si, s_msg
        call    far print_string
        mov     si, util_msg wrt DGROUP
        call    far print_string

        call    far bump
        call    far bump
        call    far bump
        mov     ax, seg bump_ptr
        mov     es, ax
        call    far [es:bump_ptr]
        mov     si, s_count
        call    far print_string
        mov     ax, [bump_count wrt DGROUP]
        call    far print_hex
        call    far newline
        hlt

; Doubles AX.
double: add     ax, ax
        ret

segment DATA public class=DATA align=2
s_title: db     "calls: near=", 0
s_triple: db    " triple=", 0
s_far:   db     " far=", 0
s_table: db     " table=", 0
s_msg:   db     " msg=", 0
s_count: db     " count=", 0

PROGRAM_STACK
