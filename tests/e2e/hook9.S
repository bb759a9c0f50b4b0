# HOOK9.COM: a resident program loaded after another one that takes over the
# keyboard interrupt after it and only chains on, so that the first can no
# longer give its vectors back.

    .code16
    .text
    .globl _start
_start:
    jmp main

old9: .long 0

int9:
    ljmp *%cs:old9

main:
    movw $0x3509, %ax
    int $0x21
    movw %bx, old9
    movw %es, old9+2
    movw $0x2509, %ax
    movw $int9, %dx
    int $0x21
    movw $0x3100, %ax               # keep the PSP and this code
    movw $0x20, %dx
    int $0x21
