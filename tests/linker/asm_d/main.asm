; Main module: needs helper from the library and shares the communal counter.
        extern  helper
        global  start
        common  counter 2:near
segment code public class=CODE
..start:
start:  call    far helper
        inc     word [counter]
        retf
