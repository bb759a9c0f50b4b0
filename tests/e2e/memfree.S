# MEMFREE.COM: what DOS has free, for comparing memory before and after a
# resident program.  Prints three hex words: the largest block DOS would give
# (paragraphs), the sum of all free blocks of the memory-control-block chain
# (paragraphs) and the number of blocks in the chain.  Its own block is first
# shrunk to 4 KB, so that it measures the same way wherever DOS loaded it.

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
    movb $0x52, %ah                 # ES:BX-2: the first block's segment
    int $0x21
    movw %es:-2(%bx), %si
    xorw %di, %di                   # free paragraphs
    xorw %bp, %bp                   # blocks
1:  movw %si, %es
    incw %bp
    cmpw $0, %es:1                  # owner 0: free
    jne 2f
    addw %es:3, %di
2:  cmpb $0x5A, %es:0               # 'Z': the last block
    je 3f
    addw %es:3, %si
    incw %si
    jmp 1b
3:  movw %di, %ax
    call print_hex
    movw %bp, %ax
    call print_hex
    movw $0x4C00, %ax
    int $0x21

# AX as four hex digits and a blank.
print_hex:
    movw $4, %cx
1:  rolw $4, %ax
    pushw %ax
    andb $0x0F, %al
    addb $'0', %al
    cmpb $'9', %al
    jbe 2f
    addb $7, %al
2:  movb %al, %dl
    movb $2, %ah
    int $0x21
    popw %ax
    loop 1b
    movb $' ', %dl
    movb $2, %ah
    int $0x21
    ret
