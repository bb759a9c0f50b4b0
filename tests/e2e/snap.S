# SNAP.COM: exact text-screen snapshots for the end-to-end harness.
#
#   SNAP /I [n]  stay resident with n slots (1..12, default 8); Ctrl+Alt+S
#                copies the frame buffer and cursor into the next free slot
#                from inside the keyboard interrupt and is swallowed
#   SNAP /S      take a snapshot now (from a batch file, after a program ended)
#   SNAP /T n    take a snapshot n timer ticks from now (n 1..65535, 18.2 a
#                second), from inside the timer interrupt: a screen that any
#                key would end (a sign-on banner) can be caught this way
#   SNAP /W      write the filled slots to SNAP0.BIN, SNAP1.BIN ... in the
#                current directory and empty them
#
# A slot is 4000 bytes of the page shown (B800:0000, B000:0000 in mode 7,
# from the page's offset at 0040:004E) followed by a 16-byte trailer: cursor column, cursor row (0-based, of the
# active page), cursor shape (word), video mode, active page, last row,
# shift flags, BIOS tick count (dword), "SN", slot number (word).
#
# The resident part answers INT 2Fh AX=D700h with AL=FFh, BX=its segment,
# CX=filled slots, DX=slot count; AX=D701h takes a snapshot (AL=FFh);
# AX=D702h with BX=ticks arms the timed snapshot (AL=FFh).
# The keyboard interrupt calls no DOS or BIOS services.

    .code16
    .text
    .globl _start
_start:
    jmp main

    .set SLOT_BYTES, 4016
    .set MAX_SLOTS, 12
    .set HOT_MAKE, 0x1f             # S
    .set HOT_BREAK, 0x9f
    .set MUX_ID, 0xd7

old9:       .long 0
old2f:      .long 0
old8:       .long 0
countdown:  .word 0
filled:     .word 0
slot_limit: .word 8
swallow_up: .byte 0

int9:
    push %ax
    inb $0x60, %al
    cmp $HOT_MAKE, %al
    je 1f
    cmp $HOT_BREAK, %al
    jne chain9
    cmpb $0, %cs:swallow_up
    je chain9
    movb $0, %cs:swallow_up
    jmp swallow9
1:  push %ds
    mov $0x40, %ax
    mov %ax, %ds
    movb 0x17, %al
    pop %ds
    and $0x0c, %al
    cmp $0x0c, %al
    jne chain9
    movb $1, %cs:swallow_up
    call take_snapshot
swallow9:
    # Acknowledge the controller and the interrupt controller ourselves,
    # as the BIOS handler would have done.
    inb $0x61, %al
    mov %al, %ah
    or $0x80, %al
    outb %al, $0x61
    mov %ah, %al
    outb %al, $0x61
    mov $0x20, %al
    outb %al, $0x20
    pop %ax
    iret
chain9:
    pop %ax
    ljmp *%cs:old9

int8:
    cmpw $0, %cs:countdown
    je 1f
    decw %cs:countdown
    jnz 1f
    call take_snapshot
1:  ljmp *%cs:old8

int2f:
    cmp $(MUX_ID << 8), %ax
    je 1f
    cmp $((MUX_ID << 8) + 1), %ax
    je 2f
    cmp $((MUX_ID << 8) + 2), %ax
    je 3f
    ljmp *%cs:old2f
3:  mov %bx, %cs:countdown
    mov $0xff, %al
    iret
1:  mov $0xff, %al
    mov %cs, %bx
    mov %cs:filled, %cx
    mov %cs:slot_limit, %dx
    iret
2:  call take_snapshot
    mov $0xff, %al
    iret

# Copies the frame buffer and the cursor into the next free slot; a full set
# of slots drops the snapshot.  Keeps every register.
take_snapshot:
    pushf
    push %ax
    push %bx
    push %cx
    push %dx
    push %si
    push %di
    push %ds
    push %es
    cld
    mov %cs:filled, %ax
    cmp %cs:slot_limit, %ax
    jae 9f
    mov $SLOT_BYTES, %bx
    mul %bx
    add $slots, %ax
    mov %ax, %di
    mov %cs, %ax
    mov %ax, %es
    mov $0x40, %ax
    mov %ax, %ds
    mov $0xb800, %ax
    cmpb $7, 0x49
    jne 1f
    mov $0xb000, %ax
1:  mov 0x4e, %si
    mov %ax, %ds
    mov $2000, %cx
    rep movsw
    mov $0x40, %ax
    mov %ax, %ds
    xor %bx, %bx
    movb 0x62, %bl
    and $7, %bl
    shl $1, %bx
    mov 0x50(%bx), %ax
    stosw                           # column, row
    mov 0x60, %ax
    xchg %al, %ah                   # start line first, end line second
    stosw
    movb 0x49, %al
    stosb
    movb 0x62, %al
    stosb
    movb 0x84, %al
    stosb
    movb 0x17, %al
    stosb
    mov 0x6c, %ax
    stosw
    mov 0x6e, %ax
    stosw
    mov $0x4e53, %ax                # "SN"
    stosw
    mov %cs:filled, %ax
    stosw
    incw %cs:filled
9:  pop %es
    pop %ds
    pop %di
    pop %si
    pop %dx
    pop %cx
    pop %bx
    pop %ax
    popf
    ret

resident_end:

# ---------------------------------------------------------------- transient

msg_usage:     .ascii "usage: SNAP /I [n] | /S | /T ticks | /W\r\n$"
msg_installed: .ascii "SNAP resident\r\n$"
msg_already:   .ascii "SNAP already resident\r\n$"
msg_missing:   .ascii "SNAP not resident\r\n$"
msg_written:   .ascii " snapshots written\r\n$"
msg_ioerr:     .ascii "SNAP write error\r\n$"
file_name:     .ascii "SNAP"
file_digits:   .ascii "00.BIN\0"

print:                              # DX = message
    mov $0x09, %ah
    int $0x21
    ret

fail:                               # DX = message
    call print
    mov $0x4c01, %ax
    int $0x21

main:
    cld
    mov $0x81, %si
1:  lodsb
    cmp $' ', %al
    je 1b
    cmp $'/', %al
    jne usage
    lodsb
    and $0xdf, %al
    cmp $'I', %al
    je install
    cmp $'S', %al
    je snap_now
    cmp $'W', %al
    je write_slots
    cmp $'T', %al
    je snap_later
usage:
    mov $msg_usage, %dx
    jmp fail

find_resident:                      # CF set when absent; BX segment, CX filled
    mov $(MUX_ID << 8), %ax
    xor %bx, %bx
    int $0x2f
    cmp $0xff, %al
    jne 1f
    clc
    ret
1:  stc
    ret

install:
    # optional slot count
1:  lodsb
    cmp $' ', %al
    je 1b
    sub $'0', %al
    cmp $9, %al
    ja 3f
    xor %ah, %ah
    mov %ax, %cx
    lodsb
    sub $'0', %al
    cmp $9, %al
    ja 2f
    xor %ah, %ah
    xchg %ax, %cx
    mov $10, %bl
    mul %bl
    add %ax, %cx
2:  cmp $1, %cx
    jb usage
    cmp $MAX_SLOTS, %cx
    ja usage
    mov %cx, slot_limit
3:  call find_resident
    jc 4f
    mov $msg_already, %dx
    jmp fail
4:  mov $0x3509, %ax
    int $0x21
    mov %bx, old9
    mov %es, old9+2
    mov $0x352f, %ax
    int $0x21
    mov %bx, old2f
    mov %es, old2f+2
    mov $0x3508, %ax
    int $0x21
    mov %bx, old8
    mov %es, old8+2
    mov $0x2508, %ax
    mov $int8, %dx
    int $0x21
    mov $0x2509, %ax
    mov $int9, %dx
    int $0x21
    mov $0x252f, %ax
    mov $int2f, %dx
    int $0x21
    mov $msg_installed, %dx
    call print
    # The environment is not needed while resident.
    mov 0x2c, %es
    mov $0x49, %ah
    int $0x21
    movw $0, 0x2c
    mov slot_limit, %ax
    mov $SLOT_BYTES, %bx
    mul %bx
    add $(slots + 15), %ax
    mov $4, %cl
    shr %cl, %ax
    mov %ax, %dx
    mov $0x3100, %ax
    int $0x21

snap_now:
    call find_resident
    jnc 1f
    mov $msg_missing, %dx
    jmp fail
1:  mov $((MUX_ID << 8) + 1), %ax
    int $0x2f
    mov $0x4c00, %ax
    int $0x21

snap_later:
    xor %cx, %cx                    # ticks, decimal
1:  lodsb
    cmp $' ', %al
    je 1b
2:  sub $'0', %al
    cmp $9, %al
    ja 3f
    xor %ah, %ah
    xchg %ax, %cx
    mov $10, %bx
    mul %bx
    add %ax, %cx
    lodsb
    jmp 2b
3:  test %cx, %cx
    jz usage
    push %cx
    call find_resident
    pop %cx
    jnc 4f
    mov $msg_missing, %dx
    jmp fail
4:  mov %cx, %bx
    mov $((MUX_ID << 8) + 2), %ax
    int $0x2f
    mov $0x4c00, %ax
    int $0x21

write_slots:
    call find_resident
    jnc 1f
    mov $msg_missing, %dx
    jmp fail
1:  mov %bx, %es                    # resident segment
    mov %cx, %bp                    # slots to write
    xor %di, %di                    # slot number
    mov $slots, %si                 # slot address in the resident segment
next_slot:
    cmp %bp, %di
    jae done_writing
    # name: SNAP<n>.BIN with n in decimal (one or two digits)
    mov %di, %ax
    mov $10, %bl
    div %bl                         # AL tens, AH units
    mov $file_digits, %bx
    cmp $0, %al
    je 2f
    add $'0', %al
    movb %al, (%bx)
    inc %bx
2:  add $'0', %ah
    movb %ah, (%bx)
    inc %bx
    movl $0x4e49422e, (%bx)         # ".BIN"
    movb $0, 4(%bx)
    mov $0x3c00, %ax
    xor %cx, %cx
    mov $file_name, %dx
    int $0x21
    jc io_error
    mov %ax, %bx
    push %ds
    mov %es, %ax
    mov %ax, %ds
    mov %si, %dx
    mov $SLOT_BYTES, %cx
    mov $0x40, %ah
    int $0x21
    pop %ds
    jc io_error
    cmp $SLOT_BYTES, %ax
    jne io_error
    mov $0x3e, %ah
    int $0x21
    jc io_error
    add $SLOT_BYTES, %si
    inc %di
    jmp next_slot
done_writing:
    movw $0, %es:filled
    # count in decimal, then the message
    mov %bp, %ax
    mov $10, %bl
    div %bl
    mov %ax, %cx
    cmp $0, %cl
    je 3f
    mov %cl, %dl
    add $'0', %dl
    mov $0x02, %ah
    int $0x21
3:  mov %ch, %dl
    add $'0', %dl
    mov $0x02, %ah
    int $0x21
    mov $msg_written, %dx
    call print
    mov $0x4c00, %ax
    int $0x21
io_error:
    mov $msg_ioerr, %dx
    jmp fail

    .balign 16
slots:
