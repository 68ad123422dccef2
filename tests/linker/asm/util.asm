; Utility module: a piece of the shared code segment, a far segment of
; its own, and pieces of the data group.
        extern  message, main_entry
        global  util_near, util_far, counter
        group   dgroup data bss

segment code public class=CODE align=1
        nop
util_near:
        mov     ax, [message wrt dgroup]
        inc     word [counter wrt dgroup]
        ret

segment farcode public class=CODE align=16
util_far:
        push    ds
        mov     ax, seg counter
        pop     ds
        jmp     far main_entry_back
main_entry_back:
        retf

segment data public class=DATA align=2
counter: dw      0
         dw      message

segment bss public class=BSS align=16
        resw    4

segment stack stack class=STACK align=16
        resb    100h
