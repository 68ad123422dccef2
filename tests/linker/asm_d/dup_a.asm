; Defines twice, with dup_b: the second definition is refused.
        global  twice
        extern  onlyb
segment data public class=DATA
twice:  dw      1
        dw      onlyb
