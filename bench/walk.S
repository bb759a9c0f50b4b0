# WALK.COM: the least a tree walk can cost on DOS, to set beside the scan.
#
# Walks the current directory of the default drive and everything below it,
# depth first: one find-first per directory (attribute 10h), one find-next
# per entry, a transfer address of its own per depth (set on the way down
# and again on the way back up). Adds up the recorded sizes of the files,
# counts the plain directories (attributes & 1Fh = 10h) and files, and
# prints "dirs D files F bytes B" (D without the start directory).

    .code16
    .text
    .globl _start
_start:
    jmp main

    .set DTA_BYTES, 43
    .set MAX_DEPTH, 32
    .set ATTR_OFF, 21
    .set SIZE_OFF, 26
    .set NAME_OFF, 30

dir_count:  .long 0
file_count: .long 0
byte_total: .long 0

msg_dirs:   .ascii "dirs $"
msg_files:  .ascii " files $"
msg_bytes:  .ascii " bytes $"
msg_end:    .ascii "\r\n$"
star_dot_star: .ascii "*.*\0"
    .set STAR_BYTES, . - star_dot_star

# DI = end of the path so far in path (the prefix ends with "\" or is empty),
# BP = this depth's transfer area.
walk:
    mov $0x1a, %ah
    mov %bp, %dx
    int $0x21
    push %di
    mov $star_dot_star, %si
    mov $STAR_BYTES, %cx
    rep movsb
    pop %di
    mov $0x4e, %ah
    mov $0x10, %cx
    mov $path, %dx
    int $0x21
    jc 9f
1:  movb ATTR_OFF(%bp), %al
    test $0x10, %al
    jz 3f
    cmpb $'.', NAME_OFF(%bp)
    je 5f
    and $0x1f, %al
    cmp $0x10, %al
    jne 5f
    lea DTA_BYTES(%bp), %ax
    cmp $dta_end, %ax
    jae 5f
    incl dir_count
    push %di
    lea NAME_OFF(%bp), %si
2:  lodsb
    test %al, %al
    jz 4f
    stosb
    jmp 2b
4:  movb $'\\', %al
    stosb
    push %bp
    add $DTA_BYTES, %bp
    call walk
    pop %bp
    pop %di
    mov $0x1a, %ah
    mov %bp, %dx
    int $0x21
    jmp 5f
3:  incl file_count
    mov SIZE_OFF(%bp), %eax
    add %eax, byte_total
5:  mov $0x4f, %ah
    int $0x21
    jnc 1b
9:  ret

print:                              # DX = message
    mov $0x09, %ah
    int $0x21
    ret

print_number:                       # EAX, in decimal
    mov $number_end, %di
    mov $10, %ecx
1:  xor %edx, %edx
    div %ecx
    add $'0', %dl
    dec %di
    movb %dl, (%di)
    test %eax, %eax
    jnz 1b
    mov %di, %dx
    jmp print

main:
    cld
    mov $path, %di
    mov $dtas, %bp
    call walk
    mov $msg_dirs, %dx
    call print
    mov dir_count, %eax
    call print_number
    mov $msg_files, %dx
    call print
    mov file_count, %eax
    call print_number
    mov $msg_bytes, %dx
    call print
    mov byte_total, %eax
    call print_number
    mov $msg_end, %dx
    call print
    mov $0x4c00, %ax
    int $0x21

number:     .space 11
number_end: .ascii "$"
path:       .space 160
dtas:       .space DTA_BYTES * MAX_DEPTH
dta_end:
