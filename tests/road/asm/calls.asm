; Calls and data references across modules.  The main module of the calls
; program (with calls_util.asm and rt.asm); it prints
;   calls: near=002A far=0119 table=BEEF msg=util data count=0003
; near: a near call within this module doubles 15H; far: a far call to
; far_add adds 100H and 19H passed on the stack; table: the second word of
; far_table, a far data reference into another module's segment; msg: a
; string of the other module's part of DGROUP, reached through DS; count:
; bump, called three times, counts in a DGROUP word of the other module.
        cpu     8086
        extern  putc, puts, puthex, putnl
        extern  far_add, bump, far_table, util_msg, bump_count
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
        mov     ax, 15h
        call    double
        call    far puthex

        mov     si, s_far
        call    far puts
        mov     ax, 100h
        push    ax
        mov     ax, 19h
        push    ax
        call    far far_add
        call    far puthex

        mov     si, s_table
        call    far puts
        mov     ax, seg far_table
        mov     es, ax
        mov     ax, [es:far_table + 2]
        call    far puthex

        mov     si, s_msg
        call    far puts
        mov     si, util_msg wrt DGROUP
        call    far puts

        call    far bump
        call    far bump
        call    far bump
        mov     si, s_count
        call    far puts
        mov     ax, [bump_count wrt DGROUP]
        call    far puthex
        call    far putnl
        hlt

; Doubles AX.
double: add     ax, ax
        ret

segment DATA public class=DATA align=2
s_title: db     "calls: near=", 0
s_far:   db     " far=", 0
s_table: db     " table=", 0
s_msg:   db     " msg=", 0
s_count: db     " count=", 0

segment STACK stack class=STACK align=16
        resb    256
stack_top:
