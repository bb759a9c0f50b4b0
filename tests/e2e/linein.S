# LINEIN.COM: waits for one line typed at the console through DOS's buffered
# input (INT 21h AH=0Ah, the wait of DEBUG, EDLIN and many small tools),
# then writes the line as read, and a line end, to the file named on its
# command line.

    .code16
    .text
    .globl _start
_start:
    cld
    movw $0x81, %si                 # the path: the tail without blanks, ended
1:  lodsb
    cmpb $' ', %al
    je 1b
    leaw -1(%si), %dx
2:  cmpb $0x0D, %al
    je 3f
    lodsb
    jmp 2b
3:  movb $0, -1(%si)
    pushw %dx
    movb $0x0A, %ah
    movw $line, %dx
    int $0x21
    popw %dx
    movb $0x3C, %ah
    xorw %cx, %cx
    int $0x21
    jc 4f
    movw %ax, %bx
    xorb %ch, %ch
    movb line+1, %cl
    movw $line+2, %si
    addw %cx, %si
    movw $0x0A0D, (%si)             # the CR DOS left there, and a LF
    addw $2, %cx
    movb $0x40, %ah
    movw $line+2, %dx
    int $0x21
    movb $0x3E, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
4:  movw $0x4C01, %ax
    int $0x21

line: .byte 80, 0
    .fill 82, 1, 0
