# HOOKS.COM: a resident program loaded after another one that hooks more
# vectors than the other can stand in for while it swaps memory: the slave
# PIC's eight (70h-77h) and IRQ 5 and 6 (0Dh, 0Eh), each with a stub that only
# chains on.  Its stubs lie 2 KB into its block, well inside the memory the
# first one's image takes while awake.

    .code16
    .text
    .globl _start
_start:
    jmp main

    .org 0x800
    .irp n, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x0d, 0x0e
old\n: .long 0
stub\n: ljmp *%cs:old\n
    .endr

main:
    .irp n, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x0d, 0x0e
    movw $(0x3500 + \n), %ax
    int $0x21
    movw %bx, old\n
    movw %es, old\n + 2
    movw $(0x2500 + \n), %ax
    movw $stub\n, %dx
    int $0x21
    .endr
    movw $0x3100, %ax               # keep the PSP and the stubs
    movw $(0x100 + 0x900) / 16, %dx
    int $0x21
