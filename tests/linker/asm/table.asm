; Data module: a table in the data segment and a constant segment.
        extern  counter, util_far
        global  table, table_end

segment data public class=DATA align=1
        db      1
table:  dw      1, 2, 3
        dw      counter
        dw      util_far, seg util_far
table_end:

segment const public class=CONST align=256
        db      "constants"
