; Library member that nothing calls: it must not be linked in.
        cpu     8086
        global  lib_unused
        extern  print_string

segment XCODE public class=CODE align=1
lib_unused:
        mov     ax, seg unused_msg
        mov     ds, ax
        mov     si, unused_msg
        call    far print_string
        retf

segment XDATA public class=DATA align=1
unused_msg: db  "UNUSED-MEMBER", 0
