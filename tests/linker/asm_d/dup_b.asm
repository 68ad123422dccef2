        global  twice, onlyb
segment data public class=DATA
twice:  dw      2
onlyb:  dw      3
