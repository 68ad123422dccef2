; The other module of the calls program: a far procedure with stack
; arguments, a near one in its piece of the main module's segment CODE, a
; counter in DGROUP, a table and a far pointer in a far data segment.
        cpu     8086
        global  far_add, bump, far_table, util_msg, bump_count, near_triple, bump_ptr
        group   DGROUP DATA

segment UCODE public class=CODE align=1

; AX = the sum of the two words pushed by the caller, which it pops.
far_add:
        push    bp
        mov     bp, sp
        mov     ax, [bp + 6]
        add     ax, [bp + 8]
        pop     bp
        retf    4

; Counts one in bump_count; DS is DGROUP.
bump:   inc     word [bump_count wrt DGROUP]
        retf

segment CODE public class=CODE align=1

; AX = 3 * AX; a near procedure.
near_triple:
        push    bx
        mov     bx, ax
        add     ax, ax
        add     ax, bx
        pop     bx
        ret

segment FARDATA public class=FAR_DATA align=16
far_table: dw   1111h, 0BEEFh, 2222h
bump_ptr:  dw   bump, seg bump

segment DATA public class=DATA align=2
util_msg:   db  "util data", 0
bump_count: dw  0
