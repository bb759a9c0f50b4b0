# MCBWALK.COM: the memory-control-block chain, one line per block:
#   M|Z <block segment> <owner segment> <paragraphs> <name>
# (hexadecimal; the name is bytes 8-15 of the block, as DOS 4 and later keep
# the owner's program name), then "largest <paragraphs>" from AH=48h with
# BX=FFFFh. Upper memory, where DOS has it, is linked in for the walk (and
# the link put back as it was), so its blocks follow conventional memory's.
# Our own blocks are in the chain too: their owner is our PSP,
# printed first as "self <segment>". With an expanded-memory manager,
# "ems free <pages>" (AH=42h) follows.

    .code16
    .text
    .globl _start
_start:
    jmp main

msg_self:    .ascii "self $"
msg_largest: .ascii "largest $"
msg_end:     .ascii "\r\n$"
msg_ems:     .ascii "ems free $"
emm_name:    .ascii "EMMXXXX0"
linked:      .byte 0

hex_digits:  .ascii "0123456789ABCDEF"

put_char:                           # DL
    mov $0x02, %ah
    int $0x21
    ret

put_hex:                            # AX, four digits, then a blank
    mov %ax, %si
    mov $4, %cx
1:  rol $4, %si
    mov %si, %bx
    and $0x0f, %bx
    movb hex_digits(%bx), %dl
    push %cx
    call put_char
    pop %cx
    loop 1b
    mov $' ', %dl
    jmp put_char

print:
    mov $0x09, %ah
    int $0x21
    ret

main:
    # Keep 4 KB, so that AH=48h below sees the free memory, not our block.
    mov $0x0ffe, %sp
    mov $0x4a, %ah
    mov $0x100, %bx
    int $0x21
    mov $msg_self, %dx
    call print
    mov %cs, %ax
    call put_hex
    mov $msg_end, %dx
    call print

    mov $0x5802, %ax
    int $0x21
    movb %al, linked
    mov $0x5803, %ax
    mov $1, %bx
    int $0x21
    mov $0x52, %ah
    int $0x21
    mov %es:-2(%bx), %ax            # the first block
next_block:
    mov %ax, %es
    push %ax
    movb %es:0, %dl
    call put_char
    mov $' ', %dl
    call put_char
    mov %es, %ax
    call put_hex
    mov %es:1, %ax
    call put_hex
    mov %es:3, %ax
    call put_hex
    mov $8, %di
1:  movb %es:(%di), %dl
    cmp $' ', %dl
    jb 2f
    cmp $0x7e, %dl
    ja 2f
    push %di
    call put_char
    pop %di
    inc %di
    cmp $16, %di
    jb 1b
2:  mov $msg_end, %dx
    call print
    pop %ax
    cmpb $'Z', %es:0
    je done
    cmpb $'M', %es:0
    jne done
    add %es:3, %ax
    inc %ax
    jmp next_block
done:
    mov $0x5803, %ax
    movb linked, %bl
    xorb %bh, %bh
    int $0x21
    mov $msg_largest, %dx
    call print
    mov $0x48, %ah
    mov $0xffff, %bx
    int $0x21
    mov %bx, %ax
    call put_hex
    mov $msg_end, %dx
    call print
    mov $0x3567, %ax
    int $0x21
    mov $10, %di
    mov $emm_name, %si
    mov $8, %cx
    cld
    repe cmpsb
    jne 3f
    mov $msg_ems, %dx
    call print
    mov $0x42, %ah
    int $0x67
    mov %bx, %ax
    call put_hex
    mov $msg_end, %dx
    call print
3:  mov $0x4c00, %ax
    int $0x21
