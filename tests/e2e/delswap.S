# DELSWAP.COM: spoils the swap file of a sleeping resident program behind its
# back.  DELSWAP deletes C:\KELVORAN.TMP; DELSWAP /S then creates it again,
# hidden, 1000 bytes long (far too short for any image).  Prints 0 when DOS
# did it, 1 when it refused.

    .code16
    .text
    .globl _start
_start:
    movw $0x4100, %ax
    movw $path, %dx
    int $0x21
    pushfw
    cmpb $2, 0x80                   # command tail " /S": two characters
    jb 1f
    cmpw $0x532F, 0x82              # "/S"
    jne 1f
    popfw
    movb $0x3C, %ah
    movw $0x02, %cx                 # hidden
    movw $path, %dx
    int $0x21
    jc 2f
    movw %ax, %bx
    movb $0x40, %ah
    movw $1000, %cx
    xorw %dx, %dx                   # whatever lies at DS:0, the PSP
    int $0x21
    pushfw
    movb $0x3E, %ah
    int $0x21
    popfw
    jmp 2f
1:  popfw
2:  movb $'0', %dl
    adcb $0, %dl
    movb $2, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21

path: .asciz "C:\\KELVORAN.TMP"
