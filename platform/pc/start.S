// Program entry. DOS has set CS:IP and SS:SP from the header and ES = DS = PSP.
// The data segment is the stack segment, so DS is taken from SS; afterwards
// DS = SS = ES for the whole run.
#include "platform/dos_bios.h"

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cli
    movw %es, %bx
    movw %ss, %ax
    movw %ax, %ds
    movw %ax, %es
    movl $__stack_top, %esp
    movw %ax, %cs:pc_program_ds
    sti
    cld
    fninit                          // the x87 as GCC expects it: extended precision, exceptions masked

    // .bss is not part of the file and DOS does not clear what it gives.
    // Four bytes a step: the zeroed data is some 56 KB, and a byte a step
    // slows the start-up markedly (bench/README.md).
    movw $__bss_start, %di
    movw $__bss_dwords, %cx
    xorl %eax, %eax
    rep stosl

    movw %bx, pc_psp_segment

    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    lodsl
    calll *%eax
    jmp 1b
2:
    calll _Z10RunProgramv           // RunProgram()
    movw $DOS_END_PROGRAM << 8, %ax
    int $DOS_INTERRUPT
    hlt

    .section .bss.pc_psp, "aw", @nobits
    .balign 2
    .globl pc_psp_segment
pc_psp_segment:
    .skip 2

    .section .note.GNU-stack, "", @progbits
