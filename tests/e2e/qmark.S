# QMARK.COM: the FreeDOS batch's way of talking to the harness outside the
# machine, through QEMU's debug console (port E9h).
#
#   QMARK text        writes "text" and a line end to the port and ends
#   QMARK SNAP name   the same, then waits for a key (INT 16h), which the
#                     harness sends once it has read the screen: the screen
#                     and cursor stay exactly as the batch left them
#   QMARK END         has DOS write its buffers (INT 21h AH=0Dh), writes
#                     "END" and halts for good: the harness then reads the
#                     last screen and stops QEMU, and the disks are complete

    .code16
    .text
    .globl _start
    .set DEBUG_PORT, 0xE9
_start:
    cld
    movw $0x81, %si
    xorb %ch, %ch
    movb 0x80, %cl
1:  jcxz 2f                         # leading blanks
    cmpb $' ', (%si)
    jne 2f
    incw %si
    decw %cx
    jmp 1b
2:  cmpw $3, %cx
    jb 3f
    cmpw $0x4E45, (%si)             # "EN"
    jne 3f
    cmpb $'D', 2(%si)
    je end
3:  movw %si, %bx                   # the text
    movw %cx, %di
    movw $DEBUG_PORT, %dx
4:  jcxz 5f
    lodsb
    outb %al, %dx
    decw %cx
    jmp 4b
5:  movb $'\n', %al
    outb %al, %dx
    cmpw $4, %di
    jb 6f
    cmpw $0x4E53, (%bx)             # "SN"
    jne 6f
    cmpw $0x5041, 2(%bx)            # "AP"
    jne 6f
    xorb %ah, %ah
    int $0x16
6:  movw $0x4C00, %ax
    int $0x21

end:
    movb $0x0D, %ah
    int $0x21
    movw $DEBUG_PORT, %dx
    movw $end_text, %si
1:  lodsb
    testb %al, %al
    jz 2f
    outb %al, %dx
    jmp 1b
2:  sti
3:  hlt
    jmp 3b

end_text: .asciz "END\n"
