# BPROBE.COM: runs one program and measures it in emulated time.
#
#   BPROBE /T outfile program [arguments]   time only
#   BPROBE /C outfile program [arguments]   time and count the calls
#   BPROBE /P outfile program [arguments]   sample CS:IP 1000 times a second
#   BPROBE /K outfile program [arguments]   time from Alt+D to the report
#   BPROBE /I                                stay resident for /K timing ...
#   BPROBE /A                                ... arm it (and hook INT 9 on top)
#   BPROBE /W outfile                        ... write its record, disarm
#
# The program is started with EXEC while BPROBE keeps its hooks on INT 8,
# INT 10h and INT 16h (and, but with /P, on INT 21h). Times are BIOS ticks
# (0040:006C) plus the count of timer channel 0 inside the tick, which BPROBE
# switches to mode 2 (rate generator, the same 18.2 Hz) for the run, so that
# one reading is exact to 1/1193182 s.
#
# The report window counts as shown once "Total Space on Disk:" stands on row
# 8 (at any column: the window widens for large figures) and "<Esc>"
# on row 14; that is checked at every tick, and at an INT 16h call when the
# program has placed the cursor on row 8 or 14 (INT 10h AH=02h) since the last
# check: it places the cursor before each text of the report and polls the
# keyboard once the report is drawn, while a scan's progress line and key
# polls leave those rows alone and cost the probe a few instructions. BPROBE then puts Esc into the BIOS key buffer, so the
# program ends by itself without a keyboard. A program that never shows the
# report gets an Esc every second after three minutes.
#
# With /C every INT 10h, 16h and 21h call is counted by its AH, in phase 0
# (before the report) and phase 1 (after); for INT 21h in phase 0 the time
# of the first and the last call of each function is kept too. The costs of
# counting make /C runs slower: take times from /T runs. /T keeps the time
# of the first and the last INT 21h 3Bh (change directory) at a cost of two
# instructions per INT 21h call.
#
# With /P timer channel 0 runs at 1193182/1193 Hz; each of its interrupts
# while the program runs records the interrupted CS:IP (up to MAX_SAMPLES)
# and every 55th goes on to the BIOS, so that the clock keeps its pace.
# The samples follow the record in the file.
#
# /K is /T for a resident pop-up over the program: the time of the first
# Alt+D make code (INT 9, hooked after the resident program, so it is seen
# first) while the program runs, and of the report.
#
# A resident program that swaps the memory above itself out while it pops
# up would swap a launcher's hooks out with it: for such a program install
# BPROBE with /I before it, /A after it (INT 9 is then hooked on top of the
# resident program's), run the foreground program from the batch, and /W.
# The resident part answers INT 2Fh AX=E400h with AL=FFh, BX=its segment.
#
# outfile: the record below from "KVBP" to result_end, little-endian.

    .code16
    .text
    .globl _start
_start:
    jmp main

    .set REPORT_ROW_OFFSET, (8 - 1) * 80 * 2
    .set LEGEND_ROW_OFFSET, (14 - 1) * 80 * 2
    .set WATCHDOG_TICKS, 3276
    .set BDA_KEY_HEAD, 0x1a
    .set BDA_KEY_TAIL, 0x1c
    .set BDA_KEY_START, 0x80
    .set BDA_KEY_END, 0x82
    .set BDA_TICKS, 0x6c
    .set PROFILE_DIVISOR, 1193
    .set MUX_ID, 0xe4                # KELVORAN answers D8h, SNAP D7h
    .set MAX_SAMPLES, 9000

old8:       .long 0
old10:      .long 0
old16:      .long 0
old21:      .long 0
old9:       .long 0
old2f:      .long 0
counting:   .byte 0
phase:      .byte 0
screen_moved: .byte 0           # the cursor placed on row 8 or 14 since the last check at INT 16h
watchdog:   .word 0
saved_ss:   .word 0
saved_sp:   .word 0
accumulated: .word 0

needle:     .ascii "Total Space on Disk:"
    .set NEEDLE_CHARS, . - needle
legend:     .ascii "<Esc>"               # both legends: "<Esc> = Exit", "<Esc>=Exit"
    .set LEGEND_CHARS, . - legend

    .balign 4
result:
            .ascii "KVBP"
r_version:  .word 2
r_mode:     .word 0            # 'T' or 'C'
r_start:    .long 0, 0         # ticks, timer counts within the tick
r_report:   .long 0, 0
r_end:      .long 0, 0
r_exit:     .word 0            # AX of INT 21h 4Dh after the run
r_exec_err: .word 0            # AX when EXEC failed, else 0
r_seen:     .word 0            # 1 when the report was seen
r_escapes:  .word 0            # Esc keys put into the buffer
r_samples:  .word 0            # CS:IP samples after the record (/P)
r_cs:       .word 0            # BPROBE's own segment
r_chdir_first: .long 0, 0      # /T: the first and the last INT 21h 3Bh
r_chdir_last:  .long 0, 0
r_hotkey:   .long 0, 0         # /K: the first Alt+D
counts21:   .space 2 * 256 * 4
counts10:   .space 2 * 256 * 4
counts16:   .space 2 * 256 * 4
first21:    .space 256 * 8     # ticks (dword), counts (word), unused (word)
last21:     .space 256 * 8
report_screen: .space 4000     # the frame buffer when the report was seen
r_alloc_calls: .word 0         # INT 21h 48h calls before the report
r_alloc_bx: .word 0            # BX of the last of them (paragraphs asked for)
result_end:

# EAX = ticks, DX = timer counts since the tick began. Interrupts must be off.
read_time:
    push %ds
    mov $0x40, %ax
    mov %ax, %ds
    mov $0x00, %al                  # latch channel 0
    outb %al, $0x43
    inb $0x40, %al
    mov %al, %dl
    inb $0x40, %al
    mov %al, %dh
    neg %dx                         # mode 2 counts 65536 down to 1
    mov $0x0a, %al                  # read the request register
    outb %al, $0x20
    inb $0x20, %al
    test $1, %al
    mov BDA_TICKS, %eax
    jz 1f
    # The tick has passed but its interrupt is still waiting.
    cmp $0x8000, %dx
    jae 1f
    inc %eax
1:  pop %ds
    ret

# Puts Esc (scan 01h, character 1Bh) at the tail of the BIOS key buffer.
push_escape:
    push %ds
    push %bx
    push %si
    mov $0x40, %bx
    mov %bx, %ds
    mov BDA_KEY_TAIL, %bx
    lea 2(%bx), %si
    cmp BDA_KEY_END, %si
    jb 1f
    mov BDA_KEY_START, %si
1:  cmp BDA_KEY_HEAD, %si
    je 2f                           # full
    movw $0x011b, (%bx)
    mov %si, BDA_KEY_TAIL
    incw %cs:r_escapes
2:  pop %si
    pop %bx
    pop %ds
    ret

# Sees whether the report is on the screen; keeps every register and flag.
check_report:
    pushf
    push %ds
    push %es
    pushal
    mov $0xb800, %ax
    mov %ax, %ds
    mov $REPORT_ROW_OFFSET, %di
    mov $(80 - NEEDLE_CHARS + 1), %dx
0:  mov $needle, %bx
    mov %di, %si
    mov $NEEDLE_CHARS, %cx
1:  mov %cs:(%bx), %al
    cmp (%si), %al
    jne 6f
    inc %bx
    add $2, %si
    loop 1b
    jmp 7f
6:  add $2, %di
    dec %dx
    jnz 0b
    jmp 9f
7:
    # The legend is written last: somewhere on row 14.
    mov $LEGEND_ROW_OFFSET, %di
    mov $(80 - LEGEND_CHARS + 1), %dx
2:  mov $legend, %bx
    mov %di, %si
    mov $LEGEND_CHARS, %cx
3:  mov %cs:(%bx), %al
    cmp (%si), %al
    jne 4f
    inc %bx
    add $2, %si
    loop 3b
    jmp 5f
4:  add $2, %di
    dec %dx
    jnz 2b
    jmp 9f
5:  call read_time
    mov %eax, %cs:r_report
    movzwl %dx, %edx
    mov %edx, %cs:r_report+4
    movb $1, %cs:phase
    movw $1, %cs:r_seen
    # keep the screen
    push %cs
    pop %es
    xor %si, %si
    mov $report_screen, %di
    mov $2000, %cx
    cld
    rep movsw
    call push_escape
9:  popal
    pop %es
    pop %ds
    popf
    ret

int8:
    cmpb $'P', %cs:r_mode
    jne normal8
    cmpb $1, %cs:counting
    jne 2f
    push %bp
    mov %sp, %bp
    push %ax
    push %bx
    mov %cs:r_samples, %bx
    cmp $MAX_SAMPLES, %bx
    jae 1f
    shl $2, %bx
    mov 2(%bp), %ax
    mov %ax, %cs:samples(%bx)
    mov 4(%bp), %ax
    mov %ax, %cs:samples+2(%bx)
    incw %cs:r_samples
1:  pop %bx
    pop %ax
    pop %bp
2:  addw $PROFILE_DIVISOR, %cs:accumulated
    jc normal8
    push %ax
    mov $0x20, %al
    outb %al, $0x20
    pop %ax
    iret
normal8:
    pushf
    lcall *%cs:old8
    cmpb $1, %cs:counting
    jne 9f
    cmpb $0, %cs:phase
    jne 1f
    call check_report
1:  incw %cs:watchdog
    cmpw $WATCHDOG_TICKS, %cs:watchdog
    jb 9f
    subw $18, %cs:watchdog
    call push_escape
9:  iret

int16:
    cmpb $1, %cs:counting
    jne 9f
    cmpb $'C', %cs:r_mode
    jne 1f
    push %ebx
    movzbl %ah, %ebx
    cmpb $0, %cs:phase
    je 2f
    add $256, %bx
2:  incl %cs:counts16(,%ebx,4)
    pop %ebx
1:  cmpb $0, %cs:phase
    jne 9f
    cmpb $0, %cs:screen_moved
    je 9f
    movb $0, %cs:screen_moved
    call check_report
9:  ljmp *%cs:old16

int9:
    cmpb $1, %cs:counting
    jne 9f
    cmpl $0, %cs:r_hotkey
    jne 9f
    push %ax
    inb $0x60, %al
    cmp $0x20, %al                  # D, make
    jne 8f
    push %ds
    mov $0x40, %ax
    mov %ax, %ds
    testb $0x08, 0x17               # Alt held
    pop %ds
    jz 8f
    push %eax
    push %edx
    call read_time
    mov %eax, %cs:r_hotkey
    mov %dx, %cs:r_hotkey+4
    pop %edx
    pop %eax
8:  pop %ax
9:  ljmp *%cs:old9

int10:
    cmpb $1, %cs:counting
    jne 9f
    cmp $0x02, %ah
    jne 1f
    cmp $7, %dh                     # rows 8 and 14, counted from 0
    je 3f
    cmp $13, %dh
    jne 1f
3:  movb $1, %cs:screen_moved
1:  cmpb $'C', %cs:r_mode
    jne 9f
    push %ebx
    movzbl %ah, %ebx
    cmpb $0, %cs:phase
    je 2f
    add $256, %bx
2:  incl %cs:counts10(,%ebx,4)
    pop %ebx
9:  ljmp *%cs:old10

int21:
    cmpb $1, %cs:counting
    jne 9f
    cmp $0x48, %ah
    jne 8f
    cmpb $0, %cs:phase
    jne 8f
    incw %cs:r_alloc_calls
    mov %bx, %cs:r_alloc_bx
8:  cmpb $'C', %cs:r_mode
    jne chdir21
    push %ebx
    movzbl %ah, %ebx
    cmpb $0, %cs:phase
    jne 3f
    incl %cs:counts21(,%ebx,4)
    push %eax
    push %edx
    call read_time
    cmpl $1, %cs:counts21(,%ebx,4)
    jne 1f
    mov %eax, %cs:first21(,%ebx,8)
    mov %dx, %cs:first21+4(,%ebx,8)
1:  mov %eax, %cs:last21(,%ebx,8)
    mov %dx, %cs:last21+4(,%ebx,8)
    pop %edx
    pop %eax
    pop %ebx
    jmp 9f
3:  incl %cs:counts21+1024(,%ebx,4)
    pop %ebx
9:  ljmp *%cs:old21
chdir21:
    cmp $0x3b, %ah
    jne 9b
    cmpb $0, %cs:phase
    jne 9b
    push %eax
    push %edx
    call read_time
    cmpl $0, %cs:r_chdir_first
    jne 1f
    mov %eax, %cs:r_chdir_first
    mov %dx, %cs:r_chdir_first+4
1:  mov %eax, %cs:r_chdir_last
    mov %dx, %cs:r_chdir_last+4
    pop %edx
    pop %eax
    jmp 9b

int2f:
    cmp $(MUX_ID << 8), %ax
    je 1f
    ljmp *%cs:old2f
1:  mov $0xff, %al
    mov %cs, %bx
    iret

resident_end:

# ---------------------------------------------------------------- transient

msg_usage:  .ascii "usage: BPROBE /T|/C outfile program [arguments]\r\n$"
msg_exec:   .ascii "BPROBE: EXEC failed\r\n$"
msg_write:  .ascii "BPROBE: cannot write the result file\r\n$"
msg_done:   .ascii "BPROBE: done\r\n$"
msg_resident: .ascii "BPROBE resident\r\n$"
msg_already: .ascii "BPROBE already resident\r\n$"
msg_missing: .ascii "BPROBE not resident\r\n$"

out_name:   .space 80
prog_name:  .space 80
child_tail: .space 130
exec_block:
    .word 0                         # the environment: a copy of ours
    .word child_tail, 0
    .word 0x5c, 0
    .word 0x6c, 0

fail:                               # DX = message
    mov $0x09, %ah
    int $0x21
    mov $0x4c01, %ax
    int $0x21

skip_blanks:
1:  lodsb
    cmp $' ', %al
    je 1b
    cmp $'\t', %al
    je 1b
    dec %si
    ret

# Copies one word from SI to DI, NUL-terminated; CF when it is empty.
copy_word:
    mov %di, %bx
1:  lodsb
    cmp $' ', %al
    je 2f
    cmp $'\t', %al
    je 2f
    cmp $0x0d, %al
    je 2f
    stosb
    jmp 1b
2:  dec %si
    movb $0, (%di)
    cmp %bx, %di
    jne 3f
    stc
    ret
3:  clc
    ret

hook:                               # AL = vector, DX = handler, BX = where the old one goes
    push %bx
    push %ax
    mov $0x35, %ah
    push %es
    int $0x21
    mov %es, %cx
    pop %es
    pop %ax
    pop %si
    mov %bx, (%si)
    mov %cx, 2(%si)
    mov $0x25, %ah
    int $0x21
    ret

unhook:                             # AL = vector, SI = the old one
    push %ds
    mov $0x25, %ah
    lds (%si), %dx
    int $0x21
    pop %ds
    ret

main:
    cld
    mov $stack_top, %sp
    mov $end_image + 15, %bx
    shr $4, %bx
    mov $0x4a, %ah
    int $0x21

    mov $0x81, %si
    call skip_blanks
    lodsb
    cmp $'/', %al
    jne usage
    lodsb
    and $0xdf, %al
    cmp $'T', %al
    je 1f
    cmp $'P', %al
    je 1f
    cmp $'K', %al
    je 1f
    cmp $'I', %al
    je install
    cmp $'A', %al
    je arm
    cmp $'W', %al
    je write_resident
    cmp $'C', %al
    jne usage
1:  movb %al, r_mode
    mov %cs, r_cs
    call skip_blanks
    mov $out_name, %di
    call copy_word
    jc usage
    call skip_blanks
    mov $prog_name, %di
    call copy_word
    jc usage
    # The rest of our tail, blank first, is the program's tail.
    mov $child_tail + 1, %di
    xor %cx, %cx
2:  lodsb
    cmp $0x0d, %al
    je 3f
    stosb
    inc %cx
    jmp 2b
3:  movb $0x0d, (%di)
    movb %cl, child_tail
    mov %cs, %ax
    mov %ax, exec_block + 4
    mov %ax, exec_block + 8
    mov %ax, exec_block + 12

    mov $0x08, %al
    mov $int8, %dx
    mov $old8, %bx
    call hook
    mov $0x16, %al
    mov $int16, %dx
    mov $old16, %bx
    call hook
    cmpb $'K', r_mode
    jne 3f
    mov $0x09, %al
    mov $int9, %dx
    mov $old9, %bx
    call hook
3:  cmpb $'P', r_mode
    je 4f
    mov $0x21, %al
    mov $int21, %dx
    mov $old21, %bx
    call hook
4:  mov $0x10, %al
    mov $int10, %dx
    mov $old10, %bx
    call hook
    cli
    mov $0x34, %al                  # channel 0, both bytes, mode 2
    outb %al, $0x43
    xor %al, %al
    cmpb $'P', r_mode
    jne 5f
    mov $(PROFILE_DIVISOR & 0xff), %al
    outb %al, $0x40
    mov $(PROFILE_DIVISOR >> 8), %al
    jmp 6f
5:  outb %al, $0x40
6:  outb %al, $0x40
    sti

    mov %ss, saved_ss
    mov %sp, saved_sp
    push %cs
    pop %es
    mov $exec_block, %bx
    mov $prog_name, %dx
    cli
    call read_time
    mov %eax, r_start
    movzwl %dx, %edx
    mov %edx, r_start+4
    movb $1, counting
    mov $exec_block, %bx
    mov $prog_name, %dx
    mov $0x4b00, %ax
    sti
    int $0x21
    cli
    movw %cs:saved_ss, %ss
    movw %cs:saved_sp, %sp
    push %cs
    pop %ds
    push %cs
    pop %es
    jnc 5f
    mov %ax, r_exec_err
5:  movb $0, counting
    call read_time
    mov %eax, r_end
    movzwl %dx, %edx
    mov %edx, r_end+4
    mov $0x36, %al                  # channel 0 back to mode 3
    outb %al, $0x43
    xor %al, %al
    outb %al, $0x40
    outb %al, $0x40
    sti
    cld
    mov $0x4d, %ah
    int $0x21
    mov %ax, r_exit

    mov $0x08, %al
    mov $old8, %si
    call unhook
    mov $0x16, %al
    mov $old16, %si
    call unhook
    cmpb $'K', r_mode
    jne 3f
    mov $0x09, %al
    mov $old9, %si
    call unhook
3:  cmpb $'P', r_mode
    je 6f
    mov $0x21, %al
    mov $old21, %si
    call unhook
6:  mov $0x10, %al
    mov $old10, %si
    call unhook
    mov $0x3c, %ah
    xor %cx, %cx
    mov $out_name, %dx
    int $0x21
    jc write_error
    mov %ax, %bx
    mov $0x40, %ah
    mov $(result_end - result), %cx
    mov $result, %dx
    int $0x21
    jc write_error
    mov r_samples, %cx
    shl $2, %cx
    jcxz 8f
    mov $0x40, %ah
    mov $samples, %dx
    int $0x21
    jc write_error
8:  mov $0x3e, %ah
    int $0x21
    cmpw $0, r_exec_err
    je 7f
    mov $msg_exec, %dx
    jmp fail
7:  mov $msg_done, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4c00, %ax
    int $0x21

usage:
    mov $msg_usage, %dx
    jmp fail

find_resident:                      # ES = its segment; CF when absent
    mov $(MUX_ID << 8), %ax
    xor %bx, %bx
    int $0x2f
    cmp $0xff, %al
    jne 1f
    mov %bx, %es
    clc
    ret
1:  stc
    ret

install:
    call find_resident
    jnc already
    push %cs
    pop %es
    movb $'K', r_mode
    mov %cs, r_cs
    mov $0x08, %al
    mov $int8, %dx
    mov $old8, %bx
    call hook
    mov $0x16, %al
    mov $int16, %dx
    mov $old16, %bx
    call hook
    mov $0x10, %al
    mov $int10, %dx
    mov $old10, %bx
    call hook
    mov $0x2f, %al
    mov $int2f, %dx
    mov $old2f, %bx
    call hook
    cli
    mov $0x34, %al                  # channel 0 in mode 2 for as long as we stay
    outb %al, $0x43
    xor %al, %al
    outb %al, $0x40
    outb %al, $0x40
    sti
    mov $msg_resident, %dx
    mov $0x09, %ah
    int $0x21
    mov $resident_end + 15, %dx
    shr $4, %dx
    mov $0x3100, %ax
    int $0x21
already:
    mov $msg_already, %dx
    jmp fail

arm:
    call find_resident
    jc missing
    cli
    movb $0, %es:phase
    movw $0, %es:r_seen
    movb $0, %es:screen_moved
    movw $0, %es:watchdog
    movl $0, %es:r_hotkey
    movl $0, %es:r_report
    movb $1, %es:counting
    sti
    cmpw $0, %es:old9+2
    jne 1f
    push %es
    mov $0x3509, %ax
    int $0x21
    mov %es, %cx
    pop %es
    mov %bx, %es:old9
    mov %cx, %es:old9+2
    push %ds
    push %es
    pop %ds
    mov $int9, %dx
    mov $0x2509, %ax
    int $0x21
    pop %ds
1:  mov $0x4c00, %ax
    int $0x21

write_resident:
    call find_resident
    jc missing
    movb $0, %es:counting
    call skip_blanks
    mov $out_name, %di
    push %es
    push %cs
    pop %es
    call copy_word
    pop %es
    jc usage
    mov $0x3c, %ah
    xor %cx, %cx
    mov $out_name, %dx
    int $0x21
    jc write_error
    mov %ax, %bx
    push %ds
    push %es
    pop %ds
    mov $0x40, %ah
    mov $(result_end - result), %cx
    mov $result, %dx
    int $0x21
    pop %ds
    jc write_error
    mov $0x3e, %ah
    int $0x21
    mov $0x4c00, %ax
    int $0x21

missing:
    mov $msg_missing, %dx
    jmp fail
write_error:
    mov $msg_write, %dx
    jmp fail

samples:    .space MAX_SAMPLES * 4     # IP, CS
    .balign 16
    .space 1024
stack_top:
end_image:
