# MOUSEH.COM: a program that gives the mouse driver an event handler
# (INT 33h AX=0Ch, every event) and counts its calls.  It first notes what
# the driver offers, then puts the cursor at 0140h,0060h and shows it, and
# for each key typed writes a line: the key, the handler's calls so far, the
# cursor position (AX=3), the position the handler last saw, and the
# driver's press count of the left button (AX=5).  At "q" it writes the lines
# to the file named on its command line and ends; without a driver it writes
# only "none".  The first line: the state size (AX=15h), AX back from an
# alternate handler with no events (AX=18h), AX back from the software reset
# (AX=21h), and whether AX=14h gives back the handler it was given ("14:1").
#
#   k cccc xxxx yyyy hhhh vvvv pppp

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
    movw %dx, path
2:  cmpb $0x0D, %al
    je 3f
    lodsb
    jmp 2b
3:  movb $0, -1(%si)
    movw $out, %di
    movw $0x3533, %ax               # no driver: the vector is 0 or an IRET
    int $0x21
    movw %es, %ax
    orw %bx, %ax
    jz no_driver
    cmpb $0xCF, %es:(%bx)
    je no_driver
    pushw %ds
    popw %es
    xorw %ax, %ax
    int $0x33
    cmpw $0xFFFF, %ax
    jne no_driver
    movw $0x15, %ax
    xorw %bx, %bx
    int $0x33
    movw %bx, %ax
    call put_hex
    movw $0x18, %ax                 # an alternate handler for Shift, no events
    movw $0x20, %cx
    movw $alternate, %dx
    int $0x33
    call put_hex
    movw $0x21, %ax
    int $0x33
    call put_hex
    movw $0x14, %ax                 # a handler swapped in and out again
    xorw %cx, %cx
    movw $handler, %dx
    int $0x33
    movw $0x14, %ax
    pushw %ds
    popw %es
    int $0x33
    movw $'1' << 8 | ':', %ax
    movw %es, %bx
    movw %ds, %si
    cmpw %bx, %si
    jne 4f
    cmpw $handler, %dx
    je 5f
4:  movb $'0', %ah
5:  movw $'4' << 8 | '1', (%di)
    movw %ax, 2(%di)
    addw $4, %di
    call put_line_end
    pushw %ds
    popw %es
    movw $0x0C, %ax
    movw $0x7F, %cx
    movw $handler, %dx
    int $0x33
    movw $0x04, %ax
    movw $0x140, %cx
    movw $0x60, %dx
    int $0x33
    movw $0x01, %ax
    int $0x33

keys:
    xorb %ah, %ah
    int $0x16
    pushw %ax
    stosb
    movb $' ', %al
    stosb
    movw calls, %ax
    call put_hex
    movw $0x03, %ax
    int $0x33
    movw %cx, %ax
    pushw %dx
    call put_hex
    popw %ax
    call put_hex
    movw seen_x, %ax
    call put_hex
    movw seen_y, %ax
    call put_hex
    movw $0x05, %ax
    xorw %bx, %bx
    int $0x33
    movw %bx, %ax
    call put_hex
    call put_line_end
    popw %ax
    cmpb $'q', %al
    je finish
    cmpw $out + OUT_BYTES - 40, %di
    jb keys
finish:
    xorw %ax, %ax                   # the handler goes before the program
    int $0x33
    jmp write

no_driver:
    movl $0x656E6F6E, (%di)         # "none"
    addw $4, %di
    call put_line_end
write:
    movb $0x3C, %ah
    xorw %cx, %cx
    movw path, %dx
    int $0x21
    jc 9f
    movw %ax, %bx
    movw %di, %cx
    subw $out, %cx
    movb $0x40, %ah
    movw $out, %dx
    int $0x21
    movb $0x3E, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
9:  movw $0x4C01, %ax
    int $0x21

# Far-called by the driver: AX the events, CX and DX the position.
handler:
    pushw %ds
    pushw %cs
    popw %ds
    incw calls
    movw %cx, seen_x
    movw %dx, seen_y
    popw %ds
alternate:
    lret

# AX as four hex digits and a blank at DI.
put_hex:
    movw $4, %cx
1:  rolw $4, %ax
    pushw %ax
    andb $0x0F, %al
    addb $'0', %al
    cmpb $'9', %al
    jbe 2f
    addb $7, %al
2:  stosb
    popw %ax
    loop 1b
    movb $' ', %al
    stosb
    ret

put_line_end:
    movw $0x0A0D, %ax
    stosw
    ret

path:   .word 0
calls:  .word 0
seen_x: .word 0
seen_y: .word 0
    .set OUT_BYTES, 2048
out:    .fill OUT_BYTES, 1, 0
