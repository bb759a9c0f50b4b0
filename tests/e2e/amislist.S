# AMISLIST.COM: the resident programs that answer the alternate multiplex
# interrupt (INT 2Dh), as a user's tool lists them.  One line for each
# multiplex number in use: the number, the version, the 16-byte signature and
# the description, then "K" and each hot key (scan code, required and
# disallowed shift states), then "I" and each hooked interrupt.  Numbers are
# hex words.
#   AMISLIST /U   asks each of them to uninstall as well: "U" and its answer
#   AMISLIST /T   stays resident itself as TESTCO HOTKEYTS, its hot key Alt+D

    .code16
    .text
    .globl _start
_start:
    jmp main

old2d:      .long 0
mux:        .byte 0
signature:  .ascii "TESTCO  HOTKEYTS"
            .asciz "a program that lists Alt+D"
hot_keys:   .byte 0x01, 1, 0x20
            .word 0x0008, 0x0504
            .byte 0
hooks:      .byte 0x2D
            .word int2d

int2d:
    cmpb %cs:mux, %ah
    jne 9f
    cmpb $0, %al
    jne 1f
    movb $0xFF, %al
    movw $0x0100, %cx
    movw %cs, %dx
    movw $signature, %di
    iret
1:  cmpb $4, %al
    jne 2f
    movw %cs, %dx
    movw $hooks, %bx
    iret
2:  cmpb $5, %al
    jne 3f
    movb $0xFF, %al
    movw %cs, %dx
    movw $hot_keys, %bx
    iret
3:  movb $0, %al
    iret
9:  ljmp *%cs:old2d

main:
    movb 0x83, %al                  # the letter after " /"
    andb $0xDF, %al
    movb %al, mode
    cmpb $'T', %al
    je stay
    xorw %si, %si                   # the multiplex number
next:
    movw %si, %ax
    movb %al, %ah
    movb $0, %al
    int $0x2D
    cmpb $0xFF, %al
    jne 8f
    pushw %cx
    pushw %dx
    pushw %di
    movw %si, %ax
    call print_hex
    popw %di
    popw %dx
    popw %ax
    pushw %di
    pushw %dx
    call print_hex
    popw %es
    popw %di
    movw $16, %bx                   # the signature, then the description
1:  movb %es:(%di), %dl
    testb %dl, %dl
    jz 2f
    movb $2, %ah
    int $0x21
    incw %di
    decw %bx
    jnz 1b
    movb $' ', %dl
    movb $2, %ah
    int $0x21
    jmp 1b
2:  movw $'K', %ax
    call print_letter
    movw %si, %ax                   # the hot keys
    movb %al, %ah
    movb $5, %al
    int $0x2D
    cmpb $0xFF, %al
    jne 4f
    movw %dx, %es
    movzbw %es:1(%bx), %bp
    addw $2, %bx
3:  testw %bp, %bp
    jz 4f
    movzbw %es:(%bx), %ax
    call print_es_hex
    movw %es:1(%bx), %ax
    call print_es_hex
    movw %es:3(%bx), %ax
    call print_es_hex
    addw $6, %bx
    decw %bp
    jmp 3b
4:  movw $'I', %ax
    call print_letter
    movw %si, %ax                   # the hooked interrupts, to 2Dh
    movb %al, %ah
    movb $4, %al
    movb $0x08, %bl
    int $0x2D
    cmpb $4, %al
    jne 6f
    movw %dx, %es
5:  movzbw %es:(%bx), %ax
    pushw %ax
    call print_es_hex
    popw %ax
    addw $3, %bx
    cmpb $0x2D, %al
    jne 5b
6:  cmpb $'U', mode
    jne 7f
    movw $'U', %ax
    call print_letter
    movw %si, %ax
    movb %al, %ah
    movb $2, %al
    int $0x2D
    movb $0, %ah
    call print_hex
7:  movb $0x0D, %dl
    movb $2, %ah
    int $0x21
    movb $0x0A, %dl
    int $0x21
8:  incw %si
    cmpw $0x100, %si
    jb next
    movw $0x4C00, %ax
    int $0x21

# The first free multiplex number is ours; the PSP and the code up to main stay.
stay:
    xorw %si, %si
1:  movw %si, %ax
    movb %al, %ah
    movb $0, %al
    int $0x2D
    testb %al, %al
    je 2f
    incw %si
    cmpw $0x100, %si
    jb 1b
    movw $0x4C01, %ax
    int $0x21
2:  movw %si, %ax
    movb %al, mux
    movw $0x352D, %ax
    int $0x21
    movw %bx, old2d
    movw %es, old2d+2
    movw $0x252D, %ax
    movw $int2d, %dx
    int $0x21
    movw $0x3100, %ax
    movw $(main - _start + 0x100 + 15) / 16, %dx
    int $0x21

# AX as a hex word, keeping BX and ES.
print_es_hex:
    pushw %bx
    pushw %es
    call print_hex
    popw %es
    popw %bx
    ret

# " L " for the letter in AL.
print_letter:
    pushw %ax
    movb $' ', %dl
    movb $2, %ah
    int $0x21
    popw %dx
    movb $2, %ah
    int $0x21
    movb $' ', %dl
    int $0x21
    ret

mode:   .byte 0

    .include "print_hex.inc"
