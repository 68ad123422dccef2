; The code of the REGINT program: it sets no register itself.  The module
; regs (made by the test with the record builder) gives CS:IP = entry,
; SS:SP = STACK:0100H and DS = DGROUP in a REGINT record, and the locator's
; start-up code loads them.  It prints
;   regint: ds=ok ss=ok sp=0100 call=ok text from DGROUP
; ds and ss compare the registers found at entry with DGROUP and STACK;
; sp is SP at entry; call works only with a stack; the text is read
; through the DS found at entry.
        cpu     8086
        global  entry
        extern  print_string, print_hex, newline
        group   DGROUP DATA

segment CODE public class=CODE align=16
entry:  mov     bx, sp
        mov     dx, ss
        mov     cx, ds
        mov     si, s_title
        call    far print_string
        mov     ax, DGROUP
        mov     si, s_ok
        cmp     cx, ax
        je      .ds
        mov     si, s_bad
.ds:    call    far print_string
        mov     si, s_ss
        call    far print_string
        mov     ax, STACK
        mov     si, s_ok
        cmp     dx, ax
        je      .ss
        mov     si, s_bad
.ss:    call    far print_string
        mov     si, s_sp
        call    far print_string
        mov     ax, bx
        call    far print_hex
        mov     si, s_call
        call    far print_string
        call    check
        call    far print_string
        mov     si, s_text
        call    far print_string
        call    far newline
        hlt

; SI = s_ok when a near call returns here with the stack intact.
check:  mov     si, s_ok
        ret

segment DATA public class=DATA align=2
s_title: db     "regint: ds=", 0
s_ss:    db     " ss=", 0
s_sp:    db     " sp=", 0
s_call:  db     " call=", 0
s_ok:    db     "ok", 0
s_bad:   db     "BAD", 0
s_text:  db     " text from DGROUP", 0

; The stack is given by the module regs; this piece adds no bytes.
segment STACK stack class=STACK align=16
