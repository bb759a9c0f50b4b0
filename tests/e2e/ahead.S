# AHEAD.COM: a busy program that never looks at the keyboard while it works,
# for the keys typed ahead of it and its DOS state across pop-ups.
#
#   AHEAD seconds
#
# Turns Ctrl+Break checking on (INT 21h AX=3301h), then for that many seconds
# (18 ticks each, by the BIOS tick count) fails to open a missing file, spins a
# while, and asks DOS why (AH=59h: AX, BX, CH) and for the break check (AX=3300h),
# each answer compared with the first. Then it turns the check off again, reads
# every key waiting (INT 16h) and prints one line:
#
#   errors=<answers of 59h unlike the first, hex> break=<of 33h, hex> keys=<ASCII of each key, hex>

    .code16
    .text
    .globl _start
_start:
    cld
    movw $0x81, %si                 # the seconds, decimal
    xorw %bx, %bx
1:  lodsb
    cmpb $' ', %al
    je 1b
2:  subb $'0', %al
    cmpb $9, %al
    ja 3f
    imulw $10, %bx
    cbw
    addw %ax, %bx
    lodsb
    jmp 2b
3:  imulw $18, %bx
    pushw $0x40
    popw %es
    movw %es:0x6C, %ax
    addw %ax, %bx
    movw %bx, end_tick
    movw $0x3301, %ax
    movb $1, %dl
    int $0x21
    call look
    movw %ax, own_error
    movw %bx, own_class
    movb %ch, own_locus

loop:
    call look
    cmpw own_error, %ax
    jne 4f
    cmpw own_class, %bx
    jne 4f
    cmpb own_locus, %ch
    je 5f
4:  incw error_count
5:  movw $0x3300, %ax
    int $0x21
    cmpb $1, %dl
    je 6f
    incw break_count
6:  movw %es:0x6C, %ax
    subw end_tick, %ax
    js loop

    movw $0x3301, %ax
    movb $0, %dl
    int $0x21
    movw $line_errors, %si
    movw $line, %di
    pushw %ds
    popw %es
    call put_text
    movw error_count, %ax
    call put_word
    call put_text                   # " break="
    movw break_count, %ax
    call put_word
    call put_text                   # " keys="
7:  movb $0x01, %ah
    int $0x16
    jz 8f
    movb $0x00, %ah
    int $0x16
    call put_byte
    jmp 7b
8:  movw $0x0A0D, %ax
    stosw
    movb $0x40, %ah
    movw $1, %bx
    movw %di, %cx
    movw $line, %dx
    subw %dx, %cx
    int $0x21
    movw $0x4C00, %ax
    int $0x21

# The open fails, a pause lets a pop-up come between, then AX, BX and CH of
# AH=59h (which changes CL, DX, SI, DI, BP, DS and ES).
look:
    movw $0x3D00, %ax
    movw $missing, %dx
    int $0x21
    movw $2000, %cx
1:  loop 1b
    pushw %ds
    pushw %si
    pushw %di
    movb $0x59, %ah
    xorw %bx, %bx
    int $0x21
    popw %di
    popw %si
    popw %ds
    pushw $0x40
    popw %es
    ret

put_text:                           # SI: up to its zero, left past it
    lodsb
    testb %al, %al
    jz 1f
    stosb
    jmp put_text
1:  ret

put_word:                           # AX, four hex digits
    xchgb %al, %ah
    call put_byte
    xchgb %al, %ah
put_byte:                           # AL, two hex digits
    pushw %ax
    shrb $4, %al
    call put_digit
    popw %ax
    pushw %ax
    call put_digit
    popw %ax
    ret
put_digit:
    andb $0x0F, %al
    addb $'0', %al
    cmpb $'9', %al
    jbe 1f
    addb $7, %al
1:  stosb
    ret

missing:     .asciz "AHEAD.NOT"
line_errors: .asciz "errors="
             .asciz " break="
             .asciz " keys="
end_tick:    .word 0
own_error:   .word 0
own_class:   .word 0
own_locus:   .byte 0
error_count: .word 0
break_count: .word 0
line:
