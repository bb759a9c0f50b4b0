# MEMFREE.COM: what DOS has free, for comparing memory before and after a
# resident program.  Prints hex words: the largest block DOS would give
# (paragraphs), then for conventional memory and for upper memory each the
# sum of its free blocks (paragraphs) and the number of its blocks in the
# memory-control-block chain (upper memory is linked in for the walk and the
# link put back as it was; without upper memory both are 0).  Its own block
# is first shrunk to 4 KB, so that it measures the same way wherever DOS
# loaded it.

    .code16
    .text
    .globl _start
_start:
    movw $0x4A00, %ax
    movw $0x100, %bx
    int $0x21
    movw $0x4800, %ax
    movw $0xFFFF, %bx
    int $0x21
    movw %bx, %ax
    call print_hex
    movw $0x5802, %ax               # the link as it is
    int $0x21
    movb %al, linked
    movw $0x5803, %ax
    movw $1, %bx
    int $0x21
    movb $0x52, %ah                 # ES:BX-2: the first block's segment
    int $0x21
    movw %es:-2(%bx), %si
1:  movw %si, %es
    xorw %bx, %bx                   # 0: conventional, 4: upper
    cmpw $0xA000, %si
    jb 2f
    movb $4, %bl
2:  incw counts+2(%bx)
    cmpw $0, %es:1                  # owner 0: free
    jne 3f
    movw %es:3, %ax
    addw %ax, counts(%bx)
3:  cmpb $0x5A, %es:0               # 'Z': the last block
    je 4f
    addw %es:3, %si
    incw %si
    jmp 1b
4:  movw $0x5803, %ax
    movb linked, %bl
    xorb %bh, %bh
    int $0x21
    movw $counts, %si
    movw $4, %di
5:  lodsw
    pushw %si
    call print_hex
    popw %si
    decw %di
    jnz 5b
    movw $0x4C00, %ax
    int $0x21

linked: .byte 0
counts: .word 0, 0, 0, 0            # conventional free, blocks; upper free, blocks

    .include "print_hex.inc"
