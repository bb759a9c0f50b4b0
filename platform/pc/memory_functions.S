// The C memory and string functions the compiler and the shared code call,
// and the machine's far block copies. Written in assembly so that the
// optimiser cannot turn their loops back into calls to themselves.
// regparm(3): arguments in EAX, EDX, ECX; ES = DS and the direction flag is
// clear on entry and on exit. Every block lies in one 64 KB segment, so the
// string instructions take 16-bit addresses and counts; only the low halves
// of ESI and EDI change, and only they are saved. Each function has a
// section of its own, so that a program links only those it calls.
    .code16

// void* memcpy(void* to, const void* from, size_t count)
    .section .text.pc_memory.memcpy, "ax"
    .globl memcpy
memcpy:
    pushw %si
    pushw %di
    movw %ax, %di
    movw %dx, %si
    movw %cx, %dx
    shrw $2, %cx
    rep movsl
    andb $3, %dl
    movb %dl, %cl
    rep movsb
    popw %di
    popw %si
    retl

// void* memmove(void* to, const void* from, size_t count)
    .section .text.pc_memory.memmove, "ax"
    .globl memmove
memmove:
    cmpw %dx, %ax
    jbe memcpy                      // forward copy is safe when `to` is below
    pushw %si
    pushw %di
    leaw -1(%eax,%ecx), %di
    leaw -1(%edx,%ecx), %si
    std
    rep movsb
    cld
    popw %di
    popw %si
    retl

// void* memset(void* to, int value, size_t count)
    .section .text.pc_memory.memset, "ax"
    .globl memset
memset:
    pushw %di
    pushl %eax
    movw %ax, %di
    movb %dl, %dh
    movw %dx, %ax
    shll $16, %eax
    movw %dx, %ax
    movw %cx, %dx
    shrw $2, %cx
    rep stosl
    andb $3, %dl
    movb %dl, %cl
    rep stosb
    popl %eax
    popw %di
    retl

// int memcmp(const void* a, const void* b, size_t count)
// No byte to compare leaves ZF as XOR set it: equal.
    .section .text.pc_memory.memcmp, "ax"
    .globl memcmp
memcmp:
    pushw %si
    pushw %di
    movw %ax, %si
    movw %dx, %di
    xorl %eax, %eax
    repe cmpsb
    je 1f
    movzbl -1(%si), %eax
    movzbl -1(%di), %edx
    subl %edx, %eax
1:  popw %di
    popw %si
    retl

// void* memchr(const void* block, int value, size_t count)
    .section .text.pc_memory.memchr, "ax"
    .globl memchr
memchr:
    pushw %di
    movw %ax, %di
    movb %dl, %al
    jcxz 1f
    repne scasb
    jne 1f
    leaw -1(%di), %ax               // the high half is the block's: 0
    popw %di
    retl
1:  xorl %eax, %eax
    popw %di
    retl

// size_t strlen(const char* text)
    .section .text.pc_memory.strlen, "ax"
    .globl strlen
strlen:
    pushw %di
    movw %ax, %di
    movw %ax, %dx
    xorl %eax, %eax
    movw $-1, %cx
    repne scasb
    movw %di, %ax
    subw %dx, %ax
    decw %ax
    popw %di
    retl

// The far block copies: a block of the program's data segment (DS) copied
// from or to one given by its segment and offset. Four bytes a step, then
// the rest: a screen is 4,000 bytes.
    .section .text.pc_memory.far, "ax"

// void FarRead(uint16_t segment, uint16_t offset, void* into, uint16_t count)
// void FarWrite(uint16_t segment, uint16_t offset, const void* from, uint16_t count)
// The far block in AX:DX, the program's in ECX, the count on the stack.
    .globl _Z7FarReadttPvt, _Z8FarWritettPKvt
_Z8FarWritettPKvt:
    pushw %ds
    pushw %es
    movw %ax, %es
    pushw %si
    pushw %di
    movw %cx, %si
    movw %dx, %di
    jmp 1f
_Z7FarReadttPvt:
    pushw %ds
    pushw %es
    movw %ax, %ds
    pushw %si
    pushw %di
    movw %dx, %si
    movw %cx, %di
1:  movw 12(%esp), %cx              // above four saved words and the return address
    callw pc_copy_block
    popw %di
    popw %si
    popw %es
    popw %ds
    retl $4

// void MachineReadListRoom(uint32_t at, void* into, uint16_t count)
// void MachineWriteListRoom(uint32_t at, const void* from, uint16_t count)
// The room's byte in EAX, the program's block in EDX, the count in CX.
    .globl _Z19MachineReadListRoomjPvt, _Z20MachineWriteListRoomjPKvt
_Z20MachineWriteListRoomjPKvt:
    pushw %ds
    pushw %es
    pushw %si
    pushw %di
    movw %dx, %si
    callw pc_list_room_address
    movw %ax, %es
    movw %dx, %di
    jmp 2f
_Z19MachineReadListRoomjPvt:
    pushw %ds
    pushw %es
    pushw %si
    pushw %di
    movw %dx, %di
    callw pc_list_room_address
    movw %ax, %ds
    movw %dx, %si
2:  callw pc_copy_block
    popw %di
    popw %si
    popw %es
    popw %ds
    retl

// Byte EAX of the list room as AX:DX. The offset stays below 16, so no
// access wraps.
pc_list_room_address:
    movw %ax, %dx
    andw $15, %dx
    shrl $4, %eax
    addw pc_list_room_segment, %ax
    retw

// CX bytes from DS:SI to ES:DI.
pc_copy_block:
    movw %cx, %ax
    shrw $2, %cx
    rep movsl
    andb $3, %al
    movb %al, %cl
    rep movsb
    retw

    .section .note.GNU-stack, "", @progbits
