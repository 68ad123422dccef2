; Main module of the end-to-end link: sets up its segments, then calls
; and reads data across the other modules.
        extern  util_near, util_far, counter, table, table_end
        global  main_entry, message, buffer
        group   dgroup data bss

segment code public class=CODE align=16
..start:
main_entry:
        mov     ax, dgroup
        mov     ds, ax
        mov     ax, stack
        mov     ss, ax
        mov     sp, stack_top
        call    util_near               ; near call into another module's piece
        call    far util_far            ; far call into another segment
        mov     ax, [counter wrt dgroup]
        mov     bx, table
        mov     cx, seg table
        mov     dx, table_end
        mov     si, message
        mov     di, buffer
        jmp     short .done
.done:  hlt

segment data public class=DATA align=2
message: db      "hello", 0
         dw      main_entry             ; offset of a label in the code
         dw      util_far, seg util_far ; far pointer to an external

segment bss public class=BSS align=2
buffer: resb    10

segment stack stack class=STACK align=16
        resb    200h
stack_top:
