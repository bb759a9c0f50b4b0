# VMODE.COM: a program on a screen of its own, for the pop-up over video
# modes and display pages.
#
#   VMODE mm p [T]   sets video mode mm (two hex digits), with T the 8x8 font
#                    (80x50 in mode 3), shows page p (0..7), fills the mode's
#                    window of video memory with a pattern, then reads keys
#                    (INT 16h) until q
#
# Then it compares that memory, as the processor reads it, and the BIOS's
# video fields (0040:0049-0066, 0084-008A: mode, columns, page size and
# offset, every page's cursor, the shape, the page shown, rows, font) with
# what they were before the first key, sets the mode it started in again and
# prints
#
#   screen=same|changed state=same|changed keys=XXXX XXXX ...
#
# the keys as INT 16h gave them (AH scan code, AL character), q's included.

    .code16
    .text
    .globl _start
_start:
    movb $0x0F, %ah
    int $0x10
    movb %al, first_mode
    movw $0x81, %si
    call skip_blanks
    call hex_digit
    movb %al, %bl
    shlb $4, %bl
    call hex_digit
    orb %al, %bl
    call skip_blanks
    call hex_digit
    movb %al, page
    call skip_blanks
    lodsb
    andb $0xDF, %al
    movb %al, tall

    movb %bl, %al
    movb $0, %ah
    int $0x10
    cmpb $'T', tall
    jne 1f
    movw $0x1112, %ax
    movb $0, %bl
    int $0x10
1:  movb page, %al
    movb $5, %ah
    int $0x10

    # The mode's window of video memory: A000:0000-FFFF for the EGA and VGA
    # graphics modes, B000:0000-7FFF for mode 7, else B800:0000-7FFF. Only
    # that: after a read of addresses the VGA does not map, FreeDOS under
    # QEMU ran the next program into A000:8000, with or without KELVORAN.
    pushw $0x40
    popw %es
    movw $0xB800, %dx
    movw $0x4000, %cx
    movb %es:0x49, %al
    cmpb $7, %al
    jne 2f
    movb $0xB0, %dh
2:  cmpb $0x0D, %al
    jb 3f
    movb $0xA0, %dh
    shlw $1, %cx
3:  movw %dx, window
    movw %cx, window_words

    # The pattern, a word at a time.
    movw %dx, %es
    xorw %di, %di
4:  movw %di, %ax
    rolw $3, %ax
    xorb %ah, %al
    stosw
    loop 4b

    call fingerprint
    movw %ax, before
    movw %dx, before+2
    movw %bx, before+4

    movw $keys, %di
4:  movb $0, %ah
    int $0x16
    cmpw $keys_end, %di
    jae 5f
    movw %ax, (%di)
    addw $2, %di
5:  cmpb $'q', %al
    jne 4b
    movw %di, keys_at

    call fingerprint
    pushw %bx
    pushw %dx
    pushw %ax
    movb first_mode, %al
    movb $0, %ah
    int $0x10

    movw $screen_text, %dx
    call print
    popw %ax
    popw %dx
    cmpw before, %ax
    jne 6f
    cmpw before+2, %dx
6:  call same_or_changed
    movw $state_text, %dx
    call print
    popw %bx
    cmpw before+4, %bx
    call same_or_changed
    movw $keys_text, %dx
    call print
    movw $keys, %si
7:  cmpw keys_at, %si
    jae 8f
    lodsw
    call print_hex
    jmp 7b
8:  movw $end_text, %dx
    call print
    movw $0x4C00, %ax
    int $0x21

# DX:AX a Fletcher sum of the words of the window, BX one of the BIOS's
# video fields. Changes CX, SI, DS, ES.
fingerprint:
    xorw %ax, %ax
    xorw %dx, %dx
    movw window_words, %cx
    movw window, %ds
    xorw %si, %si
2:  addw (%si), %ax
    adcw %ax, %dx
    addw $2, %si
    loop 2b
    pushw %ax
    pushw %dx
    movw $0x40, %ax
    movw %ax, %ds
    xorw %bx, %bx
    movw $0x49, %si
    movw $(0x67 - 0x49), %cx
    call sum_bytes
    movw $0x84, %si
    movw $(0x8B - 0x84), %cx
    call sum_bytes
    popw %dx
    popw %ax
    pushw %cs
    popw %ds
    ret

# BX: the bytes DS:SI, CX of them, summed with their places. Changes AX.
sum_bytes:
1:  lodsb
    movb $0, %ah
    addw %si, %ax
    rolw $5, %bx
    xorw %ax, %bx
    loop 1b
    ret

# ZF set: "same", else "changed".
same_or_changed:
    movw $same_text, %dx
    je print
    movw $changed_text, %dx
print:
    movb $9, %ah
    int $0x21
    ret

skip_blanks:
    cmpb $' ', (%si)
    jne 1f
    incw %si
    jmp skip_blanks
1:  ret

# AL: the value of the hex digit at SI, which moves past it.
hex_digit:
    lodsb
    orb $0x20, %al
    subb $'0', %al
    cmpb $9, %al
    jbe 1f
    subb $('a' - '0' - 10), %al
1:  ret

    .include "print_hex.inc"

screen_text:    .ascii "screen=$"
state_text:     .ascii " state=$"
keys_text:      .ascii " keys=$"
same_text:      .ascii "same$"
changed_text:   .ascii "changed$"
end_text:       .ascii "\r\n$"
first_mode:     .byte 0
page:           .byte 0
tall:           .byte 0
before:         .word 0, 0, 0
window:         .word 0
window_words:   .word 0
keys_at:        .word 0
keys:           .fill 16, 2, 0
keys_end:
