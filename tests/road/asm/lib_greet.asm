; Library member: prints "library member" and adds 3 to the communal tally.
        cpu     8086
        global  lib_greet
        extern  print_string
        common  tally 2

segment GCODE public class=CODE align=1
lib_greet:
        push    ds
        push    si
        mov     ax, seg greet_msg
        mov     ds, ax
        mov     si, greet_msg
        call    far print_string
        mov     ax, seg tally
        mov     ds, ax
        add     word [tally], 3
        pop     si
        pop     ds
        retf

segment GDATA public class=DATA align=1
greet_msg: db   "library member", 0
