; Library member nobody needs; its own external would stay unresolved.
        global  unused
        extern  nowhere
segment code public class=CODE
unused: call    far nowhere
        retf
