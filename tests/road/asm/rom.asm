; The ROM program: located at F0000H with a bootstrap jump at FFFF:0, it
; starts from the reset vector, sets up a stack in RAM, copies its data from
; ROM (class ROMDATA) to RAM (class DATA, which has no bytes of its own in
; the image), counts in the RAM copy to show it is writable, prints
;   rom: data copied to RAM, count=0003
; through the debug console (port E9H) and ends by writing 21H to the exit
; port F4H (qemu's isa-debug-exit device).  A copy that does not read back
; writes 3FH instead.
        cpu     8086
        extern  print_string, print_hex, newline

EXIT_PORT equ 0F4h
EXIT_OK   equ 21h
EXIT_BAD  equ 3Fh

segment ROMCODE public class=CODE align=16
..start:
        cli
        mov     ax, STACK
        mov     ss, ax
        mov     sp, stack_top
        cld
        mov     ax, seg rom_init
        mov     ds, ax
        mov     si, rom_init
        mov     ax, seg ram_data
        mov     es, ax
        mov     di, ram_data
        mov     cx, DATA_LEN
        rep     movsb

        mov     ax, seg ram_data
        mov     ds, ax
        mov     word [count], 0
        inc     word [count]
        inc     word [count]
        inc     word [count]
        mov     si, ram_data
        call    far print_string
        mov     ax, [count]
        call    far print_hex
        call    far newline

        ; The RAM copy must equal the ROM original.
        mov     ax, seg rom_init
        mov     es, ax
        mov     si, ram_data
        mov     di, rom_init
        mov     cx, DATA_LEN
        repe    cmpsb
        mov     al, EXIT_OK
        je      .exit
        mov     al, EXIT_BAD
.exit:  out     EXIT_PORT, al
        hlt
        jmp     .exit

segment ROMDATA public class=ROMDATA align=16
rom_init: db    "rom: data copied to RAM, count=", 0
DATA_LEN equ $ - rom_init

segment DATA public class=DATA align=16
ram_data: resb  DATA_LEN
count:    resw  1

segment STACK stack class=STACK align=16
        resb    256
stack_top:
