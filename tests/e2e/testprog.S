# TESTPROG.COM: a foreground program for residency tests.
#
#   TESTPROG [/B | /E | /P] [result-path]
#
# Fills the text screen with a known pattern (cell i: character 21h + i mod 94,
# attribute row + 1), puts the cursor at row 12 column 40 (0-based), fills
# 8 KB of its own memory and its own DTA with patterns, then reads keys until
# q or Q: through INT 21h AH=08h, or through INT 16h AH=00h with /B (AH=10h,
# the enhanced keyboard functions, with /E).  With /P it spins between the
# keys with known values in its registers (INT 16h AH=01h polling) and
# reports "registers=ok|bad": a handler of a hardware interrupt that changed
# one is caught.  Then
# it checks that the screen, the cursor, its memory, the default drive, the
# current directory and the DTA are as it left them and writes one line per
# check to the result file (default TESTPROG.OUT in the current directory):
#
#   screen=ok | screen=bad <first differing cell, hex> <count, hex>
#   cursor=ok | cursor=bad <row col, hex>
#   memory=ok | memory=bad
#   drive=ok | drive=bad
#   directory=ok | directory=bad
#   dta=ok | dta=bad
#   start=<drive>:\<current directory at start>
#   keys=<every key read, as hex bytes; an extended key is 00 and its scan code>
#
# The exit code is 0 when every check passed, 1 otherwise.

    .code16
    .text
    .globl _start
_start:
    jmp main

    .set MEM_BYTES, 8192
    .set DTA_BYTES, 128
    .set MAX_KEYS, 64
    .set CURSOR_ROW, 12
    .set CURSOR_COL, 40

bios_keys:   .byte 0
key_function: .byte 0
poll_mode:   .byte 0
regs_bad:    .byte 0
own_seg:     .word 0
txt_regs:    .ascii "registers=\0"
video_seg:   .word 0xb800
start_drive: .byte 0
key_count:   .word 0
failures:    .word 0
old_dta:     .long 0
default_out: .ascii "TESTPROG.OUT\0"
txt_screen:  .ascii "screen=\0"
txt_cursor:  .ascii "cursor=\0"
txt_memory:  .ascii "memory=\0"
txt_drive:   .ascii "drive=\0"
txt_dir:     .ascii "directory=\0"
txt_dta:     .ascii "dta=\0"
txt_start:   .ascii "start=\0"
txt_keys:    .ascii "keys=\0"
txt_ok:      .ascii "ok\r\n\0"
txt_bad:     .ascii "bad\0"
txt_eol:     .ascii "\r\n\0"
hex_digits:  .ascii "0123456789ABCDEF"

# --- output buffer helpers (DI = write position in out_buf)

put_str:                            # SI = zero-terminated text
    lodsb
    cmp $0, %al
    je 1f
    stosb
    jmp put_str
1:  ret

put_hex8:                           # AL
    push %bx
    push %ax
    mov %al, %ah
    shr $4, %al
    mov $hex_digits, %bx
    xlat
    stosb
    mov %ah, %al
    and $0x0f, %al
    xlat
    stosb
    pop %ax
    pop %bx
    ret

put_hex16:                          # AX
    xchg %al, %ah
    call put_hex8
    xchg %al, %ah
    call put_hex8
    ret

put_verdict:                        # SI = label, CF clear = ok; "bad" without line end
    pushf
    call put_str
    popf
    jc 1f
    mov $txt_ok, %si
    jmp put_str
1:  incw failures
    mov $txt_bad, %si
    jmp put_str

put_verdict_line:                   # SI = label, CF clear = ok
    pushf
    call put_verdict
    popf
    jnc 1f
    mov $txt_eol, %si
    call put_str
1:  ret

# --- the patterns

cell_at:                            # BX = cell index -> AX = character, attribute
    push %dx
    push %cx
    mov %bx, %ax
    xor %dx, %dx
    mov $94, %cx
    div %cx
    mov %dl, %cl
    add $0x21, %cl                  # character
    mov %bx, %ax
    xor %dx, %dx
    mov $80, %si
    div %si
    inc %al                         # attribute: row + 1
    mov %al, %ah
    mov %cl, %al
    pop %cx
    pop %dx
    ret

main:
    cld
    mov %cs, own_seg
    mov $0x81, %si
1:  lodsb
    cmp $' ', %al
    je 1b
    cmp $'/', %al
    jne 2f
    lodsb
    and $0xdf, %al
    cmp $'B', %al
    jne 3f
    movb $1, bios_keys
3:  cmp $'E', %al
    jne 4f
    movb $1, bios_keys
    movb $0x10, key_function
4:  cmp $'P', %al
    jne 1b
    movb $1, bios_keys
    movb $1, poll_mode
    jmp 1b
2:  dec %si
    mov $out_path, %di
4:  lodsb
    cmp $' ', %al
    jbe 5f
    stosb
    jmp 4b
5:  movb $0, (%di)
    cmp $out_path, %di
    jne 6f
    mov $default_out, %si
    mov $out_path, %di
7:  lodsb
    stosb
    cmp $0, %al
    jne 7b
6:
    # screen
    mov $0x0f, %ah
    int $0x10
    cmp $7, %al
    jne 1f
    movw $0xb000, video_seg
1:  mov video_seg, %es
    xor %di, %di
    xor %bx, %bx
2:  push %si
    call cell_at
    pop %si
    stosw
    inc %bx
    cmp $2000, %bx
    jb 2b
    push %ds
    pop %es
    mov $0x02, %ah
    xor %bh, %bh
    mov $((CURSOR_ROW << 8) | CURSOR_COL), %dx
    int $0x10
    # memory
    mov $mem_buf, %di
    xor %bx, %bx
3:  mov %bl, %al
    mov $7, %ah
    mul %ah
    add $3, %al
    stosb
    inc %bx
    cmp $MEM_BYTES, %bx
    jb 3b
    # drive and directory
    mov $0x19, %ah
    int $0x21
    mov %al, start_drive
    mov $0x47, %ah
    xor %dl, %dl
    mov $dir_start, %si
    int $0x21
    # DTA
    mov $0x2f, %ah
    int $0x21
    mov %bx, old_dta
    mov %es, old_dta+2
    push %ds
    pop %es
    mov $dta_buf, %di
    xor %bx, %bx
4:  mov %bl, %al
    xor $0xa5, %al
    stosb
    inc %bx
    cmp $DTA_BYTES, %bx
    jb 4b
    mov $0x1a, %ah
    mov $dta_buf, %dx
    int $0x21

read_key:
    cmpb $0, poll_mode
    je 0f
    call wait_key_polling
0:  cmpb $0, bios_keys
    je 1f
    mov key_function, %ah
    int $0x16
    cmp $0, %al
    je 3f
    cmp $0xe0, %al
    jne 4f
    xor %al, %al
3:  mov %ah, %cl                    # extended: 00, scan code
    xor %al, %al
    call record_key
    mov %cl, %al
    call record_key
    jmp read_key
4:  call record_key
    jmp 5f
1:  mov $0x08, %ah
    int $0x21
    call record_key
    cmp $0, %al
    jne 5f
    mov $0x08, %ah
    int $0x21
    call record_key
    jmp read_key
5:  and $0xdf, %al
    cmp $'Q', %al
    jne read_key
    jmp check

# Spins with known values in the 32-bit registers, the segment registers and
# DF until INT 16h reports a key: any interrupt handler that returns with one
# of them changed marks regs_bad.
wait_key_polling:
1:  mov $0x1234abcd, %ebx
    mov $0x5678ef01, %ecx
    mov $0x9abc2345, %edx
    mov $0xdef06789, %esi
    mov $0x0fed4321, %edi
    mov $0x13572468, %ebp
    mov $2000, %ax
2:  cmp $0x1234abcd, %ebx
    jne 8f
    cmp $0x5678ef01, %ecx
    jne 8f
    cmp $0x9abc2345, %edx
    jne 8f
    cmp $0xdef06789, %esi
    jne 8f
    cmp $0x0fed4321, %edi
    jne 8f
    cmp $0x13572468, %ebp
    jne 8f
    push %ax
    mov %ds, %ax
    cmp %cs:own_seg, %ax
    jne 7f
    mov %es, %ax
    cmp %cs:own_seg, %ax
    jne 7f
    mov %ss, %ax
    cmp %cs:own_seg, %ax
    jne 7f
    pushf
    pop %ax
    test $0x0400, %ax
    jnz 7f
    pop %ax
    dec %ax
    jnz 2b
    mov key_function, %ah
    inc %ah
    int $0x16
    jz 1b
    ret
7:  pop %ax
8:  mov %cs:own_seg, %ax
    mov %ax, %ds
    mov %ax, %es
    cld
    movb $1, regs_bad
    jmp 1b

record_key:                         # AL
    mov key_count, %bx
    cmp $MAX_KEYS, %bx
    jae 1f
    movb %al, keys(%bx)
    incw key_count
1:  ret

check:
    mov $out_buf, %di
    # screen
    push %ds
    mov video_seg, %es
    xor %bx, %bx
    xor %di, %di
    xor %dx, %dx                    # mismatches
    mov $0xffff, %bp                # first mismatch
1:  call cell_at
    cmp %es:(%di), %ax
    je 2f
    inc %dx
    cmp $0xffff, %bp
    jne 2f
    mov %bx, %bp
2:  inc %bx
    add $2, %di
    cmp $2000, %bx
    jb 1b
    pop %ds
    push %ds
    pop %es
    mov $out_buf, %di
    mov $txt_screen, %si
    cmp $0, %dx
    jne 3f
    clc
    call put_verdict
    jmp 4f
3:  stc
    call put_verdict
    mov $' ', %al
    stosb
    mov %bp, %ax
    call put_hex16
    mov $' ', %al
    stosb
    mov %dx, %ax
    call put_hex16
    mov $txt_eol, %si
    call put_str
4:  # cursor
    push %di
    mov $0x03, %ah
    xor %bh, %bh
    int $0x10
    pop %di
    mov $txt_cursor, %si
    cmp $((CURSOR_ROW << 8) | CURSOR_COL), %dx
    jne 5f
    clc
    call put_verdict
    jmp 6f
5:  stc
    call put_verdict
    mov $' ', %al
    stosb
    mov %dx, %ax
    call put_hex16
    mov $txt_eol, %si
    call put_str
6:  # memory
    mov $mem_buf, %si
    xor %bx, %bx
    clc
7:  mov %bl, %al
    mov $7, %ah
    mul %ah
    add $3, %al
    cmp (%si), %al
    jne 8f
    inc %si
    inc %bx
    cmp $MEM_BYTES, %bx
    jb 7b
    clc
    jmp 9f
8:  stc
9:  mov $txt_memory, %si
    call put_verdict_line
    # drive
    mov $0x19, %ah
    int $0x21
    cmp start_drive, %al
    clc
    je 1f
    stc
1:  mov $txt_drive, %si
    call put_verdict_line
    # directory
    push %di
    mov $0x47, %ah
    xor %dl, %dl
    mov $dir_now, %si
    int $0x21
    mov $dir_start, %si
    mov $dir_now, %di
    mov $64, %cx
    repe cmpsb
    pop %di
    clc
    je 2f
    stc
2:  mov $txt_dir, %si
    call put_verdict_line
    # DTA: address and contents
    push %di
    push %es
    mov $0x2f, %ah
    int $0x21
    mov %es, %ax
    mov %ds, %cx
    cmp %cx, %ax
    jne 4f
    cmp $dta_buf, %bx
    jne 4f
    pop %es
    mov $dta_buf, %si
    xor %bx, %bx
3:  mov %bl, %al
    xor $0xa5, %al
    cmp (%si), %al
    jne 5f
    inc %si
    inc %bx
    cmp $DTA_BYTES, %bx
    jb 3b
    pop %di
    clc
    jmp 6f
4:  pop %es
5:  pop %di
    stc
6:  mov $txt_dta, %si
    call put_verdict_line
    # registers (polling mode only)
    cmpb $0, poll_mode
    je 7f
    cmpb $1, regs_bad
    cmc
    mov $txt_regs, %si
    call put_verdict_line
7:  # start directory
    mov $txt_start, %si
    call put_str
    mov start_drive, %al
    add $'A', %al
    stosb
    mov $':', %al
    stosb
    mov $'\\', %al
    stosb
    mov $dir_start, %si
    call put_str
    mov $txt_eol, %si
    call put_str
    # keys
    mov $txt_keys, %si
    call put_str
    mov $keys, %si
    mov key_count, %cx
    jcxz 8f
7:  lodsb
    call put_hex8
    mov $' ', %al
    stosb
    loop 7b
    dec %di
8:  mov $txt_eol, %si
    call put_str
    # restore the caller's DTA, write the result
    push %ds
    lds old_dta, %dx
    mov $0x1a, %ah
    int $0x21
    pop %ds
    mov %di, %bp
    sub $out_buf, %bp
    mov $0x3c00, %ax
    xor %cx, %cx
    mov $out_path, %dx
    int $0x21
    jc 9f
    mov %ax, %bx
    mov $0x40, %ah
    mov %bp, %cx
    mov $out_buf, %dx
    int $0x21
    mov $0x3e, %ah
    int $0x21
    mov $0x4c00, %ax
    cmpw $0, failures
    je 1f
9:  mov $0x4c01, %ax
1:  int $0x21

    .balign 16
out_path:  .fill 128, 1, 0
dir_start: .fill 68, 1, 0
dir_now:   .fill 68, 1, 0
keys:      .fill MAX_KEYS, 1, 0
dta_buf:   .fill DTA_BYTES, 1, 0
out_buf:   .fill 512, 1, 0
mem_buf:   .fill MEM_BYTES, 1, 0
