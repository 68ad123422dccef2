; Library member: needs deep, declares counter larger and a far table.
        global  helper
        extern  deep
        common  counter 4:near
        common  table 1000:far 10
segment code public class=CODE
helper: call    far deep
        mov     ax, seg table
        retf
