# FGSTATE.COM: a foreground program whose coprocessor state and expanded-
# memory mapping must survive a pop-up.  It loads the x87 stack and a control
# word of its own, maps one page of expanded memory (when there is any) at
# physical page 0 and fills it, waits for a key (INT 16h), then checks both
# and prints "fpu=ok|bad" and "ems=ok|bad|none", one a line.

    .code16
    .text
    .globl _start
_start:
    fninit
    fldcw own_cw
    call load_stack
    call ems_present
    jne 1f
    movb $0x43, %ah                 # one page
    movw $1, %bx
    int $0x67
    testb %ah, %ah
    jnz 1f
    movw %dx, handle
    movw $0x4400, %ax               # logical 0 at physical 0
    xorw %bx, %bx
    int $0x67
    testb %ah, %ah
    jnz 1f
    movb $0x41, %ah                 # the page frame
    int $0x67
    movw %bx, frame
    movw %bx, %es
    xorw %di, %di
    movw $0x5A3C, %ax
    movw $8192, %cx
    cld
    rep stosw
1:  xorw %ax, %ax
    int $0x16

    fnstcw seen_cw
    call sum_stack
    fstpl seen_sum
    fninit
    fldcw own_cw
    call load_stack
    call sum_stack
    fstpl want_sum
    movw $txt_fpu, %dx
    call print
    movw seen_cw, %ax
    cmpw own_cw, %ax
    jne 2f
    movl seen_sum, %eax
    cmpl want_sum, %eax
    jne 2f
    movl seen_sum+4, %eax
    cmpl want_sum+4, %eax
2:  call print_verdict

    movw $txt_ems, %dx
    call print
    cmpw $0, frame
    jne 3f
    movw $txt_none, %dx
    call print
    jmp 4f
3:  movw frame, %es
    xorw %di, %di
    movw $0x5A3C, %ax
    movw $8192, %cx
    cld
    repe scasw
    call print_verdict
    movb $0x45, %ah
    movw handle, %dx
    int $0x67
4:  movw $0x4C00, %ax
    int $0x21

# ZF set when an expanded-memory manager answers to its name.
ems_present:
    pushw %ds
    movw $0x3567, %ax
    int $0x21
    movw $10, %di
    movw $ems_name, %si
    movw $8, %cx
    cld
    repe cmpsb
    popw %ds
    ret

# Truncating rounding, so that a control word reset to the default shows.
load_stack:
    fldpi
    fldl2e
    fldpi
    fldlg2
    fldpi
    fldln2
    fld1
    fldl2t
    ret

sum_stack:
    movw $7, %cx
5:  faddp
    loop 5b
    ret

# "ok" when ZF is set, else "bad", and the line's end.
print_verdict:
    movw $txt_ok, %dx
    je print
    movw $txt_bad, %dx
print:
    movb $0x09, %ah
    int $0x21
    ret

own_cw:     .word 0x0F7F
seen_cw:    .word 0
handle:     .word 0
frame:      .word 0
seen_sum:   .quad 0
want_sum:   .quad 0
ems_name:   .ascii "EMMXXXX0"
txt_fpu:    .ascii "fpu=$"
txt_ems:    .ascii "ems=$"
txt_ok:     .ascii "ok\r\n$"
txt_bad:    .ascii "bad\r\n$"
txt_none:   .ascii "none\r\n$"
