// The resident kernel: what stays in memory while the program sleeps. It lies
// at the very start of the code segment, so that keeping the PSP and these
// paragraphs (INT 21h AH=31h) keeps nothing of the rest; everything above it,
// code, data and stacks, is the image that is swapped out. Where DOS has
// upper memory the kernel is copied, behind a copy of the PSP, into a block
// of its own there (pc_kernel_high): then the image is the whole program from
// its PSP, and no conventional memory stays in use. The program reaches the
// kernel through pc_kernel_sleep, a far call into wherever it lies.
//
// Nothing here may touch the image: while asleep its memory belongs to
// whatever runs. Kernel data is reached through CS only; the kernel's own
// stack is the top of the PSP (5Ch-FFh: FCBs and command tail, dead once
// resident; the activation's DTA at 80h is not live while the kernel runs).
//
// A wake-up starts in the timer or idle interrupt: the interrupted registers
// are pushed on the interrupted stack, the image is exchanged in, and the
// program's own stack (saved by pc_kernel_sleep) is taken back, so that the
// C++ caller of pc_kernel_sleep returns. The next pc_kernel_sleep exchanges
// the image out and leaves by the IRET of the interrupt that began the wake.
//
// Only the storage in use stays: the swap file's part (its code, then its
// path) follows the common part at pc_kernel_storage; with expanded memory
// the expanded-memory part, which comes after the path, is copied there
// instead (it is position-independent). What runs once before going resident
// comes last. The image always begins at pc_kernel_end; what lies between the
// kept part and the image belongs to DOS.
//
// The swap file's first half holds the image while asleep, the second half the
// interrupted program's bytes while awake. An exchange is a list of
// operations (pc_kernel_ops_*): 'c' checks the file's size, 'd' ends with the
// file deleted, 'k' ends with the file kept open for the next exchange (from
// a wake-up to the sleep or the removal that follows it), 0 ends; else the
// low seven bits are the DOS function (3Fh read, 40h write) and bit 7 selects
// the second half.

#include "platform/dos_bios.h"
#include "platform/residency.h"

#define KERNEL_STACK_TOP PSP_BYTES      // in the PSP's segment
#define PIECE_PARAGRAPHS 2048
#define OP_CHECK 'c'
#define OP_DELETE 'd'
#define OP_KEEP 'k'
#define OP_SECOND_HALF 0x80
#define GUARD_SLOTS 8
#define GUARD_SLOT_BYTES 6              // the vector's table offset, then what it held
#define VECTOR_TABLE_WORDS 512
#define PENDING_TICKS 2                 // a single bit: shifted out at the second tick

    .code16
    .section .text.resident, "ax"

    .globl pc_kernel_start, pc_kernel_storage, pc_kernel_ems_block, pc_kernel_ems_block_end, pc_kernel_end
    .globl pc_kernel_old_vectors, pc_kernel_indos, pc_kernel_ems_frame
    .globl pc_kernel_ems_handle, pc_kernel_hot_key_scan
    .globl pc_kernel_hot_key_compared, pc_kernel_hot_key_required, pc_kernel_hot_key_either_shift
    .globl pc_kernel_hot_key_matches, pc_kernel_shifts_match  // for the table run
    .globl pc_kernel_enabled, pc_kernel_swap_path
    .globl pc_kernel_other_process, pc_kernel_other_vectors, pc_kernel_keep_paragraphs
    .globl pc_kernel_int08, pc_kernel_int09, pc_kernel_int10, pc_kernel_int13
    .globl pc_kernel_int16, pc_kernel_int21, pc_kernel_int28, pc_kernel_int2d
    .globl pc_kernel_amis_number, pc_kernel_amis_hot_key
    .globl pc_kernel_ops_first, pc_kernel_ops_sleep, pc_kernel_ops_remove, pc_kernel_high
    .globl pc_kernel_sleep, pc_kernel_sleep_entry
    .globl pc_kernel_take_block, pc_kernel_move_up, pc_kernel_survey

pc_kernel_start:

#define OLD_VECTOR(n) old##n: .long 0;
pc_kernel_old_vectors:
    KERNEL_VECTOR_LIST(OLD_VECTOR)
pc_kernel_indos:            .long 0     // InDOS; the critical-error flag is the byte before
program_esp:                .long 0
interrupted_esp:            .long 0
program_ss:                 .word 0
interrupted_ss:             .word 0
pc_kernel_ems_frame:        .word 0
// Written in one, from pc_kernel_ems_handle to pc_kernel_interrupted_table.
pc_kernel_ems_handle:       .word 0
pc_kernel_image_segment:    .word 0
pc_kernel_image_paragraphs: .word 0
pc_kernel_psp:              .word 0
// The program's vector tables (in its data segment): its own while it
// sleeps, the interrupted program's while it is awake.
pc_kernel_program_ds:       .word 0
pc_kernel_own_table:        .word 0
pc_kernel_interrupted_table: .word 0
// Cleared together: held_shifts, then shown_down.
held_shifts:                .word 0     // the hot key's shift bits at 0040:0017 (and 18h), as it fired
shown_down:                 .word 0     // ... those let go that the interrupted program still sees down
key_pending:                .byte 0     // a key came since: ticks until they go up unless the program looks
guard_end:                  .word 0
mouse_handler:              .long 0     // the interrupted program's, while it is awake
mouse_mask:                 .word 0
pointing_device_off:        .byte 0     // the PS/2 mouse turned off for the activation
guard_slots:                .fill GUARD_SLOTS * GUARD_SLOT_BYTES, 1, 0
pc_kernel_hot_key_scan:     .byte HOT_KEY_SHIFTS_ALONE
pc_kernel_hot_key_compared: .byte 0
pc_kernel_hot_key_required: .byte 0
pc_kernel_hot_key_either_shift: .byte HOT_KEY_EITHER_SHIFT
// In this order: enabled and asleep is the word 0001h, and a wake-up sets
// awake and clears the request in one word.
pc_kernel_enabled:          .byte 0
awake:                      .byte 1     // the image is in memory
request_ticks:              .byte 0
dos_calls:                  .byte 0     // INT 21h calls in progress
tone_ticks:                 .byte 0     // the lapse tone sounds until its bit is shifted out
swap_file_spoiled:          .byte 0
bios_calls:                 .byte 0     // INT 10h and 13h calls in progress
console_wait:               .byte 0     // a DOS call reading the console is in progress
error_list:                 .fill 8, 2, 0

// INT 10h, 13h and 21h end here with the flags the handler returned on the
// stack: they go back with them, but with the caller's interrupt flag.
return_with_flags:
    call fold_flags
    iretw

// The flags pushed below the interrupt frame taken into it, and dropped.
fold_flags:
    pushw %bp
    movw %sp, %bp
    pushw %ax
    movw 4(%bp), %ax
    andb $0xFD, %ah
    testb $0x02, 11(%bp)
    jz 1f
    orb $0x02, %ah
1:  movw %ax, 10(%bp)
    popw %ax
    popw %bp
    retw $2

pc_kernel_int10:
    incb %cs:bios_calls
    pushfw
    lcallw *%cs:old10
    jmp 1f

pc_kernel_int13:
    incb %cs:bios_calls
    pushfw
    lcallw *%cs:old13
1:  pushfw
    decb %cs:bios_calls
    jmp return_with_flags

// Calls that never come back (terminate, keep resident) or that run another
// program (exec) are not counted.
pc_kernel_int21:
    cmpb $DOS_TERMINATE, %ah
    je 1f
    cmpb $DOS_KEEP_PROGRAM, %ah
    je 1f
    cmpb $DOS_EXECUTE, %ah
    je 1f
    cmpb $DOS_END_PROGRAM, %ah
    je 1f
    cmpw $1, %cs:pc_kernel_enabled  // enabled and asleep
    jne 4f
    cmpb $DOS_FLUSH_AND_READ, %ah
    jne 3f
    // Flush, then read: the read as a call of its own, so that a key awaited
    // below is not flushed.
    call console_input_function
    jne 3f
    pushw %ax
    movw $DOS_FLUSH_AND_READ << 8, %ax
    pushfw
    lcallw *%cs:old21
    popw %ax
    movb %al, %ah
3:  call hold_console_wait
4:  incb %cs:dos_calls
    pushfw
    lcallw *%cs:old21
    pushfw
    decb %cs:dos_calls
    cmpb $0, %cs:awake
    jne 5f
    movb $0, %cs:console_wait
5:  call fold_flags
    // Long DOS work (a COPY) leaves the timer few moments outside DOS: the
    // end of each call is one.
    pushw %ax
    movb $0, %ah
    call safe_to_wake
    popw %ax
    jnc wake
    iretw
1:  ljmpw *%cs:old21

// ZF set when AL is a function of DOS that reads the console and waits
// (AH=0Ch runs it after the flush).
console_input_function:
    cmpb $DOS_READ_KEY_ECHOED, %al
    je 1f
    cmpb $DOS_DIRECT_CONSOLE, %al
    je 1f
    cmpb $DOS_READ_KEY_RAW, %al
    je 1f
    cmpb $DOS_READ_KEY, %al
    je 1f
    cmpb $DOS_READ_LINE, %al
1:  ret

// A call that would wait in DOS for a key at the console (AH=01h, 07h, 08h,
// 0Ah, 3Fh from the console) is held back here until a key is there: DOSBox
// calls no INT 28h during such a wait, and the call would keep the timer
// from ever finding DOS free. Meanwhile, as DOS does, the idle interrupt is
// called (a request is served there) and the time slice given up. Input
// redirected from a file passes straight on.
hold_console_wait:
    pushw %ax
    pushw %bx
    pushw %dx
    cmpb $DOS_READ_FILE, %ah
    je 2f
    xchgb %al, %ah
    call console_input_function
    jne 8f
    cmpb $DOS_DIRECT_CONSOLE, %al   // answers at once
    je 8f
    xorw %bx, %bx                   // standard input
2:  movw $DOS_DEVICE_CONTROL << 8 | DOS_DEVICE_INFORMATION, %ax  // a device, and the console's input?
    pushfw
    lcallw *%cs:old21
    jc 8f
    andb $DEVICE_IS_DEVICE | DEVICE_CONSOLE_INPUT, %dl
    cmpb $DEVICE_IS_DEVICE | DEVICE_CONSOLE_INPUT, %dl
    jne 8f
    sti
3:  call idle_until_key
    movb $1, %cs:console_wait
8:  popw %dx
    popw %bx
    popw %ax
    ret

// Calls INT 28h, as DOS does while it waits, and gives up the time slice,
// until a key is there. Changes AX.
idle_until_key:
1:  movb $KEYBOARD_PEEK, %ah
    pushfw
    lcallw *%cs:old16
    jnz 2f
    int $DOS_IDLE_INTERRUPT
    movw $MULTIPLEX_RELEASE_TIME, %ax
    int $MULTIPLEX_SERVICE
    jmp 1b
2:  ret

// The rest of a line read (AH=0Ah, 3Fh) waits inside DOS, which reads the
// keys through INT 16h: each wait there is held back the same way.
//
// A key that came after the hot key's released shift keys: a program that
// reads the shift flags and then checks for a key would take it for their
// combination, so the check that first meets it says "no key" once and the
// flags go up with it; the next look finds both as they are. The BIOS may
// take the key's interrupt inside the call itself.
pc_kernel_int16:
    cmpb $0, %cs:awake
    jne 1f
    testb $0xEC, %ah                // keys and shift flags: 00h-02h, 10h-12h
    jnz 1f
    cmpb $0, %cs:console_wait
    je 2f
    testb $0xEF, %ah                // 00h or 10h: wait for a key
    jnz 2f
    pushw %ax
    sti
    call idle_until_key
    popw %ax
2:  pushw %ax                       // the function; its place takes the flags
    pushfw
    lcallw *%cs:old16
    pushw %bp
    movw %sp, %bp
    pushfw
    cmpb $0, %cs:key_pending
    je 4f
    orb $0x40, -2(%bp)              // ZF: no key yet
    testb $0x02, 3(%bp)             // the shift flags (AL, and AH of 12h) as they are:
    jz 5f
    xorw %cs:shown_down, %ax        // ... those shown down were set in what it read
5:  call release_held
4:  popw 2(%bp)
    popw %bp
    jmp return_with_flags
1:  ljmpw *%cs:old16

// The alternate multiplex interrupt, on the number taken at the first sleep.
pc_kernel_int2d:
    cmpb %cs:pc_kernel_amis_number, %ah
    jne 1f
    cmpb $0, %cs:pc_kernel_enabled
    je 1f
    cmpb $AMIS_INSTALLATION_CHECK, %al
    jne 2f
    movw $KERNEL_AMIS_VERSION, %cx
    movw $amis_signature, %di
    jmp 8f
2:  cmpb $AMIS_UNINSTALL, %al
    je remove_on_request
    movw $hook_list, %bx
    cmpb $AMIS_HOOKED_INTERRUPTS, %al
    je 9f                           // AL, the function, is the answer too
    movw $amis_hot_keys, %bx
    cmpb $AMIS_HOT_KEYS, %al
    je 8f
    movb $0, %al                    // not a function of ours
    iretw
8:  movb $AMIS_YES, %al
9:  movw %cs, %dx
    iretw
1:  ljmpw *%cs:old2d

amis_signature:             .ascii KERNEL_AMIS_SIGNATURE
                            .asciz KERNEL_AMIS_DESCRIPTION
amis_hot_keys:              .byte AMIS_CHECKS_BEFORE_CHAINING, 1
pc_kernel_amis_hot_key:     .fill AMIS_HOT_KEY_BYTES, 1, 0   // scan code, required, disallowed, flags
hook_list:
#define HOOK_ENTRY(n) .byte 0x##n; .word pc_kernel_int##n;
    KERNEL_VECTOR_LIST(HOOK_ENTRY)
pc_kernel_amis_number:      .byte 0

// Asleep, asked by another program (KELVORAN /U): the storage goes (the
// image with it) and the kernel removes itself, unless a later program hooked
// one of its vectors.
remove_on_request:
    sti
    pushaw
    pushw %ds
    pushw %es
    call vectors_own
    jc 1f
    movb $0, %cs:pc_kernel_enabled
    call release_storage
    call remove_self
    movb $AMIS_YES, %al
    jmp 2f
1:  movb $AMIS_UNINSTALL_FAILED, %al
2:  movw %sp, %bp
    movb %al, 18(%bp)               // the caller's AL
    popw %es
    popw %ds
    popaw
    iretw

// The hot-key rule of platform/residency.h. ZF set when the make code in AL
// is the hot key's and the shift keys as they are match it, ...
pc_kernel_hot_key_matches:
    cmpb %cs:pc_kernel_hot_key_scan, %al
    jne 2f
// ... or, with the scan code HOT_KEY_SHIFTS_ALONE, when the shift keys match.
// Changes AX.
pc_kernel_shifts_match:
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb BDA_SHIFT_FLAGS, %al
    popw %ds
    movb %cs:shown_down, %ah
    notb %ah
    andb %ah, %al
    andb $~HOT_KEY_NEVER_COMPARED, %al
    movb %cs:pc_kernel_hot_key_either_shift, %ah
    testb %ah, %al
    jz 1f
    orb %ah, %al
1:  andb %cs:pc_kernel_hot_key_compared, %al
    cmpb %cs:pc_kernel_hot_key_required, %al
2:  ret

// The hot key's shift keys stay down for the interrupted program until the
// next key: a program that polls the shift flags would take their release,
// with no key between, for a lone tap (an Alt tap alone opens a menu bar).
// The BIOS sees every code but the hot key's own; the released keys are
// shown down again after it, up to the next key's press, which it translates
// with the flags as they are.
pc_kernel_int09:
    pushw %ax
    cmpw $1, %cs:pc_kernel_enabled  // enabled and asleep
    jne 8f
    call hold_keyboard
    cmpw $0, %cs:held_shifts
    je 5f
    inb $KEYBOARD_DATA, %al
    call shift_key_bit
    testb %ah, %cs:held_shifts
    jz 3f
    testb $KEY_RELEASED, %al
    jnz 2f
    call release_held               // pressed again: the flags are true anew
    jmp 5f
2:  movb %ah, %al                   // a held key let go: its bits at 17h and 18h
    shrb $2, %al
    xchgb %al, %ah
    andw %cs:held_shifts, %ax
    orw %ax, %cs:shown_down
    jmp 5f
3:  testb %ah, %ah
    jnz 5f                          // another shift key
    testb $KEY_RELEASED, %al
    jnz 5f                          // a release, or a prefix
    // Another key's press: the released keys go up as the program next
    // looks at the keyboard.
    call hide_released
    movb $PENDING_TICKS, %cs:key_pending
5:  cmpb $HOT_KEY_SHIFTS_ALONE, %cs:pc_kernel_hot_key_scan
    je 7f
    inb $KEYBOARD_DATA, %al
    call pc_kernel_hot_key_matches
    jne 7f
    call raise_request
    // The key is taken: acknowledged to the keyboard and the PIC here.
    inb $SYSTEM_CONTROL, %al
    movb %al, %ah
    orb $KEYBOARD_ACKNOWLEDGE, %al
    outb %al, $SYSTEM_CONTROL
    movb %ah, %al
    outb %al, $SYSTEM_CONTROL
    movb $PIC_END_OF_INTERRUPT, %al
    outb %al, $PIC_COMMAND
    jmp 9f
7:  pushfw
    lcallw *%cs:old09
    call show_released
    // A shift combination alone: judged on the flags the BIOS has just set.
    cmpb $HOT_KEY_SHIFTS_ALONE, %cs:pc_kernel_hot_key_scan
    jne 9f
    call pc_kernel_shifts_match
    jne 9f
    call raise_request
9:  call free_keyboard
    popw %ax
    iretw
8:  popw %ax
    ljmpw *%cs:old09

// A controller that hands over its next byte at every read of port 60h (QEMU
// does, with a key's bytes queued at once: E0 46 E0 C6) would leave the BIOS
// the byte after ours, and an E0 prefix lost turns Ctrl+Break into Scroll
// Lock. With the keyboard held from before our read to after the old
// handler's, every read sees the same byte. Changes AL.
hold_keyboard:
    movb $CONTROLLER_DISABLE_KEYBOARD, %al
    jmp 1f
free_keyboard:
    movb $CONTROLLER_ENABLE_KEYBOARD, %al
1:  pushw %cx
    pushw %ax
    xorw %cx, %cx
2:  inb $KEYBOARD_CONTROLLER, %al   // until the controller takes a command
    testb $CONTROLLER_INPUT_FULL, %al
    loopnz 2b
    popw %ax
    outb %al, $KEYBOARD_CONTROLLER
    popw %cx
    ret

// The released keys up at 0040:0017 for good.
release_held:
    call hide_released
    andl $0, %cs:held_shifts        // and shown_down
    movb $0, %cs:key_pending
    ret

// The released keys as they are (up), or as the interrupted program last saw
// them (down), at 0040:0017 and 18h.
hide_released:
    pushw %ax
    movw %cs:shown_down, %ax
    notw %ax
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    andw %ax, BDA_SHIFT_FLAGS
    jmp 1f
show_released:
    pushw %ax
    movw %cs:shown_down, %ax
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    orw %ax, BDA_SHIFT_FLAGS
1:  popw %ds
    popw %ax
    ret

// AH: the bit at 0040:0017 of the Shift, Ctrl or Alt key whose make or break
// code is in AL, else 0.
shift_key_bit:
    pushw %si
    movb $SHIFT_ALT, %ah
    movw $shift_key_codes + 3, %si
1:  pushw %ax
    andb $~KEY_RELEASED, %al
    cmpb %cs:(%si), %al
    popw %ax
    je 2f
    decw %si
    shrb %ah
    jnz 1b
2:  popw %si
    ret
shift_key_codes:    .byte SCAN_RIGHT_SHIFT, SCAN_LEFT_SHIFT, SCAN_CTRL, SCAN_ALT

// Keeps which of the hot key's shift keys are down (at 0040:0017, and the
// left ones at 18h). Changes AX.
raise_request:
    call release_held
    movb $KERNEL_REQUEST_TICKS, %cs:request_ticks
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb %cs:pc_kernel_hot_key_required, %al
    andw $0x0F, %ax
    movb %al, %ah
    shlb $4, %ah                    // Ctrl 04h, Alt 08h: left Ctrl 01h, left Alt 02h at 18h
    shrb $6, %ah
    andw BDA_SHIFT_FLAGS, %ax
    movw %ax, %cs:held_shifts
    popw %ds
    ret

// The speaker on at timer 2's divisor in BX, and off. Change AL.
start_tone:
    movb $PIT_CHANNEL_2_SQUARE_WAVE, %al
    outb %al, $PIT_COMMAND
    movb %bl, %al
    outb %al, $PIT_CHANNEL_2
    movb %bh, %al
    outb %al, $PIT_CHANNEL_2
    inb $SYSTEM_CONTROL, %al
    orb $SPEAKER_ON, %al
    jmp 1f
stop_tone:
    inb $SYSTEM_CONTROL, %al
    andb $~SPEAKER_ON, %al
1:  outb %al, $SYSTEM_CONTROL
    ret

pc_kernel_int08:
    pushfw
    lcallw *%cs:old08
    pushw %ax
    shrb %cs:key_pending            // a program that never asks the BIOS
    jnc 1f
    call release_held
1:  shrb %cs:tone_ticks
    jnc 1f
    call stop_tone
1:  cmpb $0, %cs:request_ticks
    je 9f
    movb $0, %ah
    call safe_to_wake
    jnc 8f
    decb %cs:request_ticks
    jnz 9f
    call lapse_tone
9:  popw %ax
    iretw
8:  popw %ax
    jmp wake

// A request that lapses or is refused says so with a short low tone, so that
// the hot key is never lost without a sign. Changes AL.
lapse_tone:
    pushw %bx
    movw $KERNEL_LAPSE_TONE_DIVISOR, %bx
    call start_tone
    popw %bx
    movb $1 << (KERNEL_LAPSE_TONE_TICKS - 1), %cs:tone_ticks
    ret

// At the idle call DOS may be inside one call of its own that waits for a key.
pc_kernel_int28:
    pushfw
    lcallw *%cs:old28
    pushw %ax
    movb $1, %ah
    call safe_to_wake
    popw %ax
    jnc wake
    iretw

// CF clear when a request waits and the program may run now (a request is
// raised only while it sleeps); AH: DOS calls in progress allowed. Changes
// AL. No hardware interrupt may be in service either: one would keep the
// keyboard's from the activation until its handler ended.
safe_to_wake:
    pushw %bx
    pushw %es
    cmpb $0, %cs:request_ticks
    je 8f
    movb $PIC_READ_IN_SERVICE, %al
    outb %al, $PIC_COMMAND
    inb $PIC_COMMAND, %al
    movb %al, %bl
    movb $PIC_READ_REQUESTS, %al    // and back to the one it reads by default
    outb %al, $PIC_COMMAND
    testb %bl, %bl
    jnz 8f
    cmpb $0, %cs:bios_calls
    jne 8f
    cmpb %ah, %cs:dos_calls
    ja 8f
    lesw %cs:pc_kernel_indos, %bx
    cmpb %ah, %es:(%bx)
    ja 8f
    cmpb $0, %es:-1(%bx)
    jne 8f
    pushw $PRINT_SCREEN_SEGMENT
    popw %es
    cmpb $1, %es:0                  // print screen running
    je 8f
    clc
    jmp 9f
8:  stc
9:  popw %es
    popw %bx
    ret

// Entered from an interrupt with its frame on the interrupted stack.
wake:
    movw $1, %cs:awake              // awake, and no request
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:interrupted_ss
    movl %esp, %cs:interrupted_esp
    call to_kernel_stack
    call keep_error
    cli
    // The pop-up draws only on 80-column text (modes 2, 3 and 7) of 25 rows
    // or more, its window and what it saves lying in the top 25; over any
    // other screen the request is refused before anything is exchanged. A
    // BIOS that keeps no row count leaves 0 (or FFh) at 0040:0084: 25 rows.
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    cmpw $80, BDA_COLUMNS
    jne 2f
    movb BDA_ROWS_MINUS_ONE, %al
    decb %al
    cmpb $23, %al
    jb 2f
    movb BDA_VIDEO_MODE, %al
    cmpb $7, %al
    je 3f
    andb $0xFE, %al
    cmpb $2, %al
    jne 2f
3:  call guard
    jnc 1f
2:  call lapse_tone                 // another screen, or more vectors to guard than there are slots
    jmp resume_interrupted
    // The activation sees the shift keys as they are: those let go before it
    // began are up (an Esc under a held Alt would be Alt+Esc).
1:  call hide_released
    andw $0, %cs:shown_down
    call toggle_mouse
    movw $ops_wake, %ax
    call exchange
    cli
    jc 1f
    // The interrupted program's vectors as they were, then the program's own.
    movw %cs:pc_kernel_interrupted_table, %di
    call save_vectors
    movw %cs:pc_kernel_interrupted_table, %bx
    call unguard
    movw %cs:pc_kernel_own_table, %si
    call load_vectors
    jmp resume_program
1:  call unguard_vectors
    call toggle_mouse
    cmpb $0, %cs:swap_file_spoiled
    jne remove_spoiled
    jmp resume_interrupted

// The mouse driver calls the interrupted program's event handler (INT 33h
// AX=0Ch, 14h) from its own interrupt, and that handler lies in the memory
// the image takes; so may a driver loaded after us, whose PS/2 packets the
// BIOS hands over through its far call (set with INT 15h AX=C207h). From
// before the exchange in to after the exchange out the driver has no handler
// (mask 0) and the PS/2 mouse is off (C200h BH=0) where it was on (C206h
// BH=0: bit 5 of BL); then both are given back. The handler and mask are
// swapped with those kept here (no driver: a vector of segment 0; a bare
// IRET hands them back unchanged). Changes AX, BX, CX, DX.
toggle_mouse:
    pushw %es
    xorw %ax, %ax
    movw %ax, %es
    cmpw %ax, %es:MOUSE_SERVICE * 4 + 2
    je 1f
    movb $MOUSE_EXCHANGE_HANDLER, %al
    movw %cs:mouse_mask, %cx
    lesw %cs:mouse_handler, %dx
    int $MOUSE_SERVICE
    movw %cx, %cs:mouse_mask
    movw %dx, %cs:mouse_handler
    movw %es, %cs:mouse_handler + 2
1:  popw %es
    movw $POINTING_DEVICE_ENABLE, %ax
    xorb %bh, %bh
    cmpb %bh, %cs:pointing_device_off
    je 1f
    movb %bh, %cs:pointing_device_off
    incb %bh
    int $SYSTEM_SERVICE
    ret
1:  movb $POINTING_DEVICE_STATUS & 0xFF, %al
    stc                             // a bare IRET answers nothing
    int $SYSTEM_SERVICE
    jc 2f
    testb $POINTING_DEVICE_ON, %bl
    jz 2f
    movw $POINTING_DEVICE_ENABLE, %ax
    xorb %bh, %bh
    stc
    int $SYSTEM_SERVICE
    jc 2f
    incb %cs:pointing_device_off
2:  ret

// The swap file is gone or cut short: the image is lost. A high tone says so;
// what is left of the file goes, and the kernel removes itself: its vectors
// given back and its memory freed while they are still its own, else it stays
// an inert link in the chains that later programs hooked (the installation
// check then answers no more, so a new copy can be installed).
remove_spoiled:
    sti
    movw $KERNEL_SPOILED_TONE_DIVISOR, %bx
    call start_tone
    movw $BIOS_DATA_SEGMENT, %ax
    movw %ax, %es
    movw %es:BDA_TICK_COUNT, %dx
1:  movw %es:BDA_TICK_COUNT, %ax
    subw %dx, %ax
    cmpw $KERNEL_SPOILED_TONE_TICKS, %ax
    jb 1b
    call stop_tone
// The removal asked for by the program, its image now out for good, goes on
// here too.
removal:
    movb $0, %cs:pc_kernel_enabled
    call release_storage
    call vectors_own
    jc resume_interrupted
    call remove_self
    jmp resume_interrupted

// CF clear while every vector the kernel hooked still leads to it. Changes
// AX, BX, SI, DI, ES.
vectors_own:
    xorw %ax, %ax
    movw %ax, %es
    movw $KERNEL_VECTOR_COUNT, %bx
1:  call kernel_vector_at
    js 2f
    movw %cs:hook_list + 1(%si), %ax
    cmpw %ax, %es:(%di)
    jne 3f
    movw %cs, %ax
    cmpw %ax, %es:2(%di)
    je 1b
3:  stc
    ret
2:  clc
    ret

// The vectors as they were before the kernel, and its memory freed (its
// bytes stay as they are until DOS gives the block to someone). Changes
// EAX, BX, SI, DI, ES.
remove_self:
    xorw %ax, %ax
    movw %ax, %es
    cli
    movw $KERNEL_VECTOR_COUNT, %bx
1:  call kernel_vector_at
    js 2f
    movw %bx, %si
    shlw $2, %si
    movl %cs:pc_kernel_old_vectors(%si), %eax
    movl %eax, %es:(%di)
    jmp 1b
2:  sti
    jmp free_kernel_block

// The kernel's vectors from the last down: BX the index (SF set below the
// first), DI its place in the vector table, SI its entry in hook_list.
kernel_vector_at:
    decw %bx
    js 1f
    imulw $3, %bx, %si
    movzbw %cs:hook_list(%si), %di
    shlw $2, %di
    testw %bx, %bx                  // SF clear again
1:  ret

resume_program:
    movw %cs:program_ss, %ss
    movl %cs:program_esp, %esp
    jmp pop_frame

// The interrupted program's extended error (INT 21h AH=59h), read before the
// kernel's first DOS call, for a file call that succeeds clears it on some
// DOSes (FreeDOS); given back (AX=5D0Ah) after the last. Kept as a DOS
// parameter list: AX, BX, CX, DX, SI, DI, DS, ES. Changes the general
// registers, DS and ES.
keep_error:
    movb $DOS_EXTENDED_ERROR, %ah
    xorw %bx, %bx
    int $DOS_INTERRUPT
    pushw %es
    pushw %di
    pushw %cs
    popw %es
    movw $error_list, %di
    cld
    stosw
    xchgw %bx, %ax
    stosw
    xchgw %cx, %ax
    stosw
    popw %es:4(%di)                 // DI, past DX and SI
    popw %es:8(%di)                 // ES, past DS
    ret

resume_interrupted:
    movw $DOS_SERVER_FUNCTIONS << 8 | DOS_SERVER_SET_ERROR, %ax
    pushw %cs
    popw %ds
    movw $error_list, %dx
    int $DOS_INTERRUPT
    cli
    movw %cs:interrupted_ss, %ss
    movl %cs:interrupted_esp, %esp
    movb $0, %cs:awake
// Both frames end the same way: registers pushed below an interrupt's.
pop_frame:
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    iretw

// The return address moves along; interrupts come on again.
to_kernel_stack:
    cli
    popw %bx
    movw %cs:pc_kernel_psp, %ss
    movl $KERNEL_STACK_TOP, %esp
    sti
    jmp *%bx

// Far-called through pc_kernel_sleep with the operations in AX: the first
// call (pc_kernel_ops_first) stays resident, later ones return to the
// interrupted program. Both come back here at the next wake-up.
kernel_sleep:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    cli
    movw %ss, %cs:program_ss
    movl %esp, %cs:program_esp
    call to_kernel_stack
    cmpw $pc_kernel_ops_first, %ax
    je stay_resident
    pushw %ax
    cli
    movw %cs:pc_kernel_own_table, %di
    call save_vectors
    call give_vectors_back
    popw %ax
    pushw %ax
    call exchange
    cli
    call unguard_vectors
    call toggle_mouse
    popw %ax
    cmpw $pc_kernel_ops_sleep, %ax
    sti
    jne removal
    // The hot key's shift keys as the interrupted program last saw them.
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movw BDA_SHIFT_FLAGS, %ax
    notw %ax
    andw %cs:held_shifts, %ax
    movw %ax, %cs:shown_down
    call show_released
    // Keys typed ahead, given back to the buffer, come as the next key does.
    movw BDA_KEYBOARD_HEAD, %ax
    cmpw BDA_KEYBOARD_TAIL, %ax
    je resume_interrupted
    call hide_released
    movb $PENDING_TICKS, %cs:key_pending
    jmp resume_interrupted

// The interrupted program's vectors, those into the image's memory guarded;
// then interrupts on. Changes the general registers, DS and ES.
give_vectors_back:
    movw %cs:pc_kernel_interrupted_table, %si
    call load_vectors
    call guard
    sti
    ret

// The vector table copied into the program's table at DI (ES left at the
// program's data), or from its table at SI. Changes CX, SI, DI, DS, ES.
save_vectors:
    xorw %si, %si
    movw %si, %ds
    movw %cs:pc_kernel_program_ds, %es
    jmp copy_vectors
load_vectors:
    movw %cs:pc_kernel_program_ds, %ds
    xorw %di, %di
    movw %di, %es

// 256 vectors from DS:SI to ES:DI. Changes CX, SI, DI.
copy_vectors:
    movw $VECTOR_TABLE_WORDS, %cx
    cld
    rep movsw
    ret

// Vectors that an interrupt, DOS or the BIOS may call while memory is being
// exchanged (the hardware interrupts and what their BIOS handlers call, the
// disk, DOS, expanded memory): bit n for vector n, up to 7Fh.
guard_map:
    .byte 0x24, 0xFF, 0x28, 0x18, 0x1A, 0x85, 0, 0, 0x01, 0x04, 0, 0, 0x80, 0, 0xFF, 0

// While the memory of the interrupted program is exchanged, its handlers are
// not there: a timer tick would run half of one. Every guarded vector that
// leads into that memory is pointed, for the exchange, to what the kernel
// chains to where it hooks the vector, else to a stub that only ends the
// interrupt; guard_slots keep what they held. Interrupts off. CF set when
// more than GUARD_SLOTS do (then nothing is changed). Changes EAX, BX, CX,
// BP, SI, DI, ES.
guard:
    xorw %di, %di
    movw %di, %es
    movw $guard_slots, %si
    movw %si, %cs:guard_end
    xorw %cx, %cx
1:  btw %cx, %cs:guard_map
    jnc 4f
    movw %es:(%di), %ax
    shrw $4, %ax
    addw %es:2(%di), %ax            // the handler's paragraph
    jc 4f                           // in the high memory area
    subw %cs:pc_kernel_image_segment, %ax
    cmpw %cs:pc_kernel_image_paragraphs, %ax
    jae 4f                          // below the image it wraps round
    cmpw $guard_slots + GUARD_SLOTS * GUARD_SLOT_BYTES, %si
    je 8f
    movw %di, %cs:(%si)
    movl %es:(%di), %eax
    movl %eax, %cs:2(%si)
    addw $GUARD_SLOT_BYTES, %si
    movw %si, %cs:guard_end
    // The stand-in: the kernel's own chain, or the end of the interrupt.
    movw $KERNEL_VECTOR_COUNT, %bx
2:  decw %bx
    js 3f
    imulw $3, %bx, %bp
    cmpb %cl, %cs:hook_list(%bp)
    jne 2b
    shlw $2, %bx
    movl %cs:pc_kernel_old_vectors(%bx), %eax
    jmp 7f
3:  movw $end_slave_interrupt, %ax
    cmpb $SECOND_PIC_FIRST_VECTOR, %cl
    jae 5f
    movw $end_master_interrupt, %ax
    cmpb $TIMER_INTERRUPT, %cl
    jb 6f
    cmpb $TIMER_INTERRUPT + 7, %cl
    jbe 5f
6:  movw $iret_stub, %ax
5:  pushw %cs
    pushw %ax
    popl %eax
7:  movl %eax, %es:(%di)
4:  addw $4, %di
    incw %cx
    cmpb $0x80, %cl
    jb 1b
    clc
    ret
8:  call unguard_vectors
    stc
    ret

// What guard changed, put back in the vector table. Changes EAX, BX, SI, DI, ES.
unguard_vectors:
    xorw %bx, %bx
    movw %bx, %es
// ... or in a copy of it at ES:BX.
unguard:
    movw $guard_slots, %si
1:  cmpw %cs:guard_end, %si
    jae 2f
    movw %cs:(%si), %di
    movl %cs:2(%si), %eax
    movl %eax, %es:(%bx,%di)
    addw $GUARD_SLOT_BYTES, %si
    jmp 1b
2:  ret

end_slave_interrupt:
    pushw %ax
    movb $PIC_END_OF_INTERRUPT, %al
    outb %al, $SECOND_PIC_COMMAND
    jmp 1f
end_master_interrupt:
    pushw %ax
    movb $PIC_END_OF_INTERRUPT, %al
1:  outb %al, $PIC_COMMAND
    popw %ax
iret_stub:
    iretw

// The kernel's block given back to DOS and joined with the free blocks that
// follow it, as before the installation: DOSBox joins free upper memory
// blocks only while they are linked to conventional memory, and then only
// at its next allocation. Changes AX, CX, ES.
free_kernel_block:
    movw %cs:pc_kernel_psp, %es
    movb $DOS_FREE_MEMORY, %ah
    int $DOS_INTERRUPT
    pushw %ds
    movw %es, %ax
    decw %ax
    movw %ax, %es                   // our block's header
1:  cmpb $'Z', %es:0
    je 2f
    movw %es, %ax
    addw %es:3, %ax
    incw %ax
    movw %ax, %ds                   // the next header
    cmpw $0, 1
    jne 2f
    movw 3, %cx
    incw %cx
    addw %cx, %es:3
    movb 0, %al
    movb %al, %es:0
    jmp 1b
2:  popw %ds
    ret

// The storage in use has two entries here, whichever it is: exchange swaps
// the image with it (AX: the file's operation list; CF set when the file was
// not as expected, nothing was changed then), and two bytes on,
// release_storage deletes the swap file or gives the expanded memory back.
pc_kernel_storage:

// ---- kept only with the swap file, up to the end of its path

exchange:
    jmp exchange_file
release_storage:
    movw $ops_discard, %ax
exchange_file:
    movw %ax, %si
    call switch_context
    movw %cs:swap_handle, %bx
    cmpw $0xFFFF, %bx
    jne 9f
    pushw %cs
    popw %ds
    movw $pc_kernel_swap_path, %dx
    movw $DOS_OPEN_FILE << 8 | DOS_OPEN_READ_WRITE, %ax
    int $DOS_INTERRUPT
    jnc 1f
    cmpw $3, %ax                    // not found, or its directory: spoiled (no handle to close)
    jbe 2f
    stc
    jmp 7f
1:  movw %ax, %bx
9:
1:  movb %cs:(%si), %al
    incw %si
    testb %al, %al
    jz 5f
    cmpb $OP_DELETE, %al
    je 5f
    cmpb $OP_CHECK, %al
    je 3f
    cmpb $OP_KEEP, %al
    je 8f
    call transfer
    jnc 1b
    // A wake that could not read the image: the interrupted program's bytes
    // are still in the second half.
    cmpb $DOS_READ_FILE, %al
    jne 4f
    movb $(DOS_READ_FILE | OP_SECOND_HALF), %al
    call transfer
    jmp 4f
3:  movw $DOS_SEEK_FILE << 8 | DOS_SEEK_FROM_END, %ax
    xorw %cx, %cx
    xorw %dx, %dx
    int $DOS_INTERRUPT
    jc 4f
    movw %cs:pc_kernel_image_paragraphs, %cx
    movw %cx, %di
    shlw $5, %di
    shrw $11, %cx
    cmpw %di, %ax
    jne 2f
    cmpw %cx, %dx
    je 1b
2:  movb $1, %cs:swap_file_spoiled  // cut short, or grown
4:  movb $0, %al
    stc
5:  pushfw
    movw $0xFFFF, %cs:swap_handle
    pushw %ax
    movb $DOS_CLOSE_FILE, %ah
    int $DOS_INTERRUPT
    popw %ax
    cmpb $OP_DELETE, %al
    jne 6f
    pushw %cs
    popw %ds
    movw $pc_kernel_swap_path, %dx
    movw $DOS_FILE_ATTRIBUTES << 8 | DOS_SET_ATTRIBUTES, %ax  // a hidden file resists deletion on some DOSes
    xorw %cx, %cx
    int $DOS_INTERRUPT
    movb $DOS_DELETE_FILE, %ah
    int $DOS_INTERRUPT
6:  popfw
7:  pushfw
    call switch_context
    popfw
    ret
8:  movw %bx, %cs:swap_handle       // CF clear from the compare
    jmp 7b

// One half of the file and the image: AL the operation, BX the handle.
// CF set on a failure or a short count. Keeps AL and BX.
transfer:
    pushw %si
    pushw %ax
    xorw %cx, %cx
    xorw %dx, %dx
    testb $OP_SECOND_HALF, %al
    jz 1f
    movw %cs:pc_kernel_image_paragraphs, %dx
    movw %dx, %cx
    shlw $4, %dx
    shrw $12, %cx
1:  movw $DOS_SEEK_FILE << 8 | DOS_SEEK_FROM_START, %ax
    int $DOS_INTERRUPT
    jc 9f
    movw %cs:pc_kernel_image_paragraphs, %bp
    movw %cs:pc_kernel_image_segment, %di
2:  movw %bp, %cx
    cmpw $PIECE_PARAGRAPHS, %cx
    jbe 3f
    movw $PIECE_PARAGRAPHS, %cx
3:  subw %cx, %bp
    shlw $4, %cx
    movw %di, %ds
    xorw %dx, %dx
    movw %sp, %si
    movb %ss:(%si), %ah
    andb $~OP_SECOND_HALF, %ah
    int $DOS_INTERRUPT              // keeps CX
    jc 9f
    cmpw %cx, %ax                   // a short count: CF set
    jb 9f
    addw $PIECE_PARAGRAPHS, %di
    testw %bp, %bp                  // CF clear
    jnz 2b
9:  popw %ax
    popw %si
    ret

pc_kernel_ops_first:        .byte DOS_WRITE_FILE, 0
pc_kernel_ops_sleep:        .byte DOS_WRITE_FILE
pc_kernel_ops_remove:       .byte DOS_READ_FILE | OP_SECOND_HALF, 0
ops_wake:                   .byte OP_CHECK, DOS_WRITE_FILE | OP_SECOND_HALF, DOS_READ_FILE, OP_KEEP
ops_discard:                .byte OP_DELETE
swap_handle:                .word 0xFFFF    // open while awake
// Exchanged by switch_context: first ours, then the interrupted program's.
pc_kernel_other_process:    .word 0
pc_kernel_other_vectors:    .word break_stub, 0, critical_error_stub, 0     // 23h, 24h

// Answers Fail to a critical error met by the kernel's own file calls; its
// IRET is the Ctrl+Break handler meanwhile.
critical_error_stub:
    movb $3, %al
break_stub:
    iretw

// Current process and the Ctrl+Break and critical-error vectors: ours for
// the file calls, and back. Changes AX, BX, CX, DI, ES.
switch_context:
    movb $DOS_GET_PROCESS, %ah
    int $DOS_INTERRUPT
    xchgw %bx, %cs:pc_kernel_other_process
    movb $DOS_SET_PROCESS, %ah
    int $DOS_INTERRUPT
    xorw %ax, %ax
    movw %ax, %es
    movw $DOS_CTRL_C_INTERRUPT * 4, %di
    movw $4, %cx
    cli
1:  movw %cs:pc_kernel_other_vectors - DOS_CTRL_C_INTERRUPT * 4(%di), %ax
    xchgw %ax, %es:(%di)
    movw %ax, %cs:pc_kernel_other_vectors - DOS_CTRL_C_INTERRUPT * 4(%di)
    incw %di
    incw %di
    loop 1b
    sti
    ret

// Last: only its bytes up to the terminating zero stay.
pc_kernel_swap_path:        .fill KERNEL_SWAP_PATH_BYTES, 1, 0

// ---- expanded memory: copied to pc_kernel_storage when it is the storage
pc_kernel_ems_block:
    jmp 1f
    movw %cs:pc_kernel_ems_handle, %dx      // release_storage
    movb $EMS_FREE_PAGES, %ah
    int $EXPANDED_MEMORY_SERVICE
    ret
    // Expanded memory: each page in turn at physical page 0, exchanged in
    // place, the mapping of whoever was interrupted put back afterwards. The
    // manager keeps DX, the handle, throughout.
1:  movw %cs:pc_kernel_ems_handle, %dx
    movb $EMS_SAVE_MAP, %ah
    int $EXPANDED_MEMORY_SERVICE
    testb %ah, %ah
    stc
    jnz 9f
    xorw %bx, %bx
    movw %cs:pc_kernel_image_segment, %bp
    movw %cs:pc_kernel_image_paragraphs, %di
1:  movw $EMS_MAP_PAGE << 8, %ax
    int $EXPANDED_MEMORY_SERVICE
    movw %bp, %ds
    movw %cs:pc_kernel_ems_frame, %es
    movw %di, %cx
    cmpw $EMS_PAGE_PARAGRAPHS, %cx
    jbe 2f
    movw $EMS_PAGE_PARAGRAPHS, %cx
2:  subw %cx, %di
    shlw $2, %cx
    xorw %si, %si
3:  movl (%si), %eax
    xchgl %es:(%si), %eax
    movl %eax, (%si)
    addw $4, %si
    loop 3b
    addw $EMS_PAGE_PARAGRAPHS, %bp
    incw %bx
    testw %di, %di
    jnz 1b
    movb $EMS_RESTORE_MAP, %ah
    int $EXPANDED_MEMORY_SERVICE
    clc
9:  ret
pc_kernel_ems_block_end:

// ---- runs once, before going resident

// Paragraphs from the PSP to the end of what the kernel needs of itself.
pc_kernel_keep_paragraphs:  .word 0
// Not 0: the kernel lies in an upper memory block of its own, behind a copy
// of the PSP (pc_kernel_psp), and the image is the whole program from its PSP.
pc_kernel_high:             .byte 0

// The first sleep: the image out, and resident; or, when it could not be
// written, the program goes on awake, its call answering 0, and gives up the
// residency.
stay_resident:
    call exchange
    cli
    jc 1f
    movb $0, %cs:awake
    cmpb $0, %cs:pc_kernel_high
    je 2f
    // Up there the kernel needs none of the program's memory: it goes, and
    // the block's PSP stays resident in the program's place (its own PSP may
    // hold the storage's bytes by now).
    movw %cs:pc_kernel_image_segment, %es
    movb $DOS_FREE_MEMORY, %ah
    int $DOS_INTERRUPT
    movw %cs:pc_kernel_psp, %bx
    movb $DOS_SET_PROCESS, %ah
    int $DOS_INTERRUPT
2:  movw $DOS_KEEP_PROGRAM << 8, %ax
    movw %cs:pc_kernel_keep_paragraphs, %dx
    int $DOS_INTERRUPT
1:  movw %cs:program_ss, %ds
    movl %cs:program_esp, %esi
    andw $0, 36(%esi)               // the AX that kernel_sleep pushed
    jmp resume_program

// Near-called from the program (32-bit return addresses), the argument in AX.
//
// uint16_t pc_kernel_take_block(uint16_t paragraphs), AX in and out: an
// upper memory block of that size, 0 when DOS has none (DOS 5 and later:
// upper memory linked in for the request, then the link and the allocation
// strategy as they were).
pc_kernel_take_block:
    pushl %ebx                      // DOS may not keep the high halves
    pushl %esi
    pushl %edi
    pushl %ebp
    movw %ax, %di
    xorw %si, %si                   // the block
    movw $DOS_MEMORY_STRATEGY << 8 | DOS_GET_STRATEGY, %ax
    int $DOS_INTERRUPT
    jc 9f
    pushw %ax                       // the strategy
    movw $DOS_MEMORY_STRATEGY << 8 | DOS_GET_UPPER_LINK, %ax
    int $DOS_INTERRUPT
    jc 8f
    movb %al, %bl
    xorb %bh, %bh
    pushw %bx                       // the link
    movw $DOS_MEMORY_STRATEGY << 8 | DOS_SET_UPPER_LINK, %ax
    movw $1, %bx
    int $DOS_INTERRUPT
    jc 7f
    movw $DOS_MEMORY_STRATEGY << 8 | DOS_SET_STRATEGY, %ax
    movw $DOS_UPPER_FIRST_FIT, %bx
    int $DOS_INTERRUPT
    movb $DOS_ALLOCATE_MEMORY, %ah
    movw %di, %bx
    int $DOS_INTERRUPT
    jc 6f
    movw %ax, %si
    cmpw $UPPER_MEMORY_SEGMENT, %ax
    jae 6f
    movw %ax, %es                   // low after all: not ours to keep
    movb $DOS_FREE_MEMORY, %ah
    int $DOS_INTERRUPT
    xorw %si, %si
6:  pushw %ds
    popw %es
7:  popw %bx
    movw $DOS_MEMORY_STRATEGY << 8 | DOS_SET_UPPER_LINK, %ax
    int $DOS_INTERRUPT
8:  popw %bx
    movw $DOS_MEMORY_STRATEGY << 8 | DOS_SET_STRATEGY, %ax
    int $DOS_INTERRUPT
9:  movw %si, %ax
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

// void pc_kernel_survey(MultiplexSurvey* survey), AX: the record of
// platform/residency.h filled from the alternate multiplex interrupt's
// answers, number by number.
#define SURVEY_SCAN 0
#define SURVEY_REQUIRED 2
#define SURVEY_COPY 4
#define SURVEY_FREE 6
#define SURVEY_TAKER 8
#define SURVEY_TAKER_SIGNATURE 10
pc_kernel_survey:
    pushl %ebx                      // the programs called may not keep the high halves
    pushl %esi
    pushl %edi
    pushl %ebp
    pushw %es
    cld
    movw %ax, %si
    xorw %bp, %bp                   // the number
1:  movw %bp, %ax
    movb %al, %ah
    movb $AMIS_INSTALLATION_CHECK, %al
    call ask_multiplex
    testb %al, %al
    jnz 2f
    cmpw $-1, SURVEY_FREE(%si)
    jne 8f
    movw %bp, SURVEY_FREE(%si)
    jmp 8f
2:  cmpb $AMIS_YES, %al
    jne 8f
    movw %dx, %es
    pushw %si
    pushw %di
    movw $amis_signature, %si
    movw $AMIS_SIGNATURE_BYTES, %cx
    repe cmpsb %es:(%di), %cs:(%si)
    popw %di
    popw %si
    jne 3f
    movw %bp, SURVEY_COPY(%si)
    jmp 8f
3:  cmpw $-1, SURVEY_TAKER(%si)
    jne 8f
    movw %di, SURVEY_TAKER_SIGNATURE(%si)
    movw %dx, SURVEY_TAKER_SIGNATURE + 2(%si)
    movw %bp, %ax
    movb %al, %ah
    movb $AMIS_HOT_KEYS, %al
    call ask_multiplex
    cmpb $AMIS_YES, %al
    jne 8f
    movw %dx, %es
    movzbw %es:AMIS_HOT_KEY_COUNT_AT(%bx), %cx
    jcxz 8f
    addw $AMIS_HOT_KEYS_AT, %bx
4:  movb %es:(%bx), %al
    cmpb SURVEY_SCAN(%si), %al
    jne 5f
    movw %es:1(%bx), %ax
    cmpw SURVEY_REQUIRED(%si), %ax
    jne 5f
    movw %bp, SURVEY_TAKER(%si)
    jmp 8f
5:  addw $AMIS_HOT_KEY_BYTES, %bx
    loop 4b
8:  incw %bp
    cmpw $0x100, %bp
    jb 1b
    popw %es
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

// INT 2Dh with AX, the record at SI and the number in BP kept.
ask_multiplex:
    pushw %si
    pushw %bp
    int $ALTERNATE_MULTIPLEX_SERVICE
    popw %bp
    popw %si
    ret

// void pc_kernel_move_up(uint16_t block), AX: the PSP and the whole kernel
// copied into the upper memory block, which becomes a process of its own:
// no environment, its own handle table, the block its own (so that DOS does
// not free it with the program's memory) and named as the program's. Then
// the program's calls lead there.
pc_kernel_move_up:
    pushw %ds
    pushw %es
    pushw %si
    pushw %di
    cld
    movw %ax, %es
    movw %cs:pc_kernel_image_segment, %ds   // the program's PSP
    xorw %si, %si
    xorw %di, %di
    movw $PSP_BYTES / 2, %cx
    rep movsw
    pushw %cs
    popw %ds
    xorw %si, %si
    movw $(pc_kernel_end - pc_kernel_start) / 2, %cx
    rep movsw                       // to the block's paragraph 16
    movw $0, %es:PSP_ENVIRONMENT_SEGMENT
    movw $PSP_OWN_HANDLES, %es:PSP_HANDLE_TABLE
    movw %es, %es:PSP_HANDLE_TABLE + 2
    addw $16, %ax
    movw %ax, %ds:pc_kernel_sleep_entry + 2
    subw $17, %ax
    movw %ax, %es                   // its header
    incw %ax
    movw %ax, %es:1
    movw %cs:pc_kernel_image_segment, %ax
    decw %ax
    movw %ax, %ds
    movw $8, %si
    movw %si, %di
    movw $4, %cx
    rep movsw
    popw %di
    popw %si
    popw %es
    popw %ds
    retl

    .balign 16
pc_kernel_end:

    .section .text, "ax"

// The program's call into the kernel, wherever it stays (the start of this
// segment, or its upper memory block): uint16_t pc_kernel_sleep(uint16_t
// ops), near-called with the operations in AX; it answers them back, or 0
// when the first sleep could not write the image; with pc_kernel_ops_remove
// it does not come back.
pc_kernel_sleep:
    pushfw                          // the kernel comes back as an interrupt does
    lcallw *%cs:pc_kernel_sleep_entry
    retl
pc_kernel_sleep_entry:      .word kernel_sleep, 0

    .section .note.GNU-stack, "", @progbits
