; A library member that nothing needs.
        global  spare

segment code public class=CODE align=1
spare:  ret
