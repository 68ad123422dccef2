; The other module of the calls program: a far procedure with stack
; arguments, a counter in DGROUP, and a table in a far data segment.
        cpu     8086
        global  far_add, bump, far_table, util_msg, bump_count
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

segment FARDATA public class=FAR_DATA align=16
far_table: dw   1111h, 0BEEFh, 2222h

segment DATA public class=DATA align=2
util_msg:   db  "util data", 0
bump_count: dw  0
