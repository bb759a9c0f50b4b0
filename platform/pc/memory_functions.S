// The C memory and string functions the compiler and the shared code call.
// Written in assembly so that the optimiser cannot turn their loops back into
// calls to themselves. regparm(3): arguments in EAX, EDX, ECX; ES = DS and
// the direction flag is clear on entry and on exit.
    .code16
    .section .text.pc_memory, "ax"

// void* memcpy(void* to, const void* from, size_t count)
    .globl memcpy
memcpy:
    pushl %esi
    pushl %edi
    movl %eax, %edi
    movl %edx, %esi
    movl %ecx, %edx
    shrl $2, %ecx
    addr32 rep movsl
    movl %edx, %ecx
    andl $3, %ecx
    addr32 rep movsb
    popl %edi
    popl %esi
    retl

// void* memmove(void* to, const void* from, size_t count)
    .globl memmove
memmove:
    cmpl %edx, %eax
    jbe memcpy                      // forward copy is safe when `to` is below
    pushl %esi
    pushl %edi
    leal -1(%eax,%ecx), %edi
    leal -1(%edx,%ecx), %esi
    std
    addr32 rep movsb
    cld
    popl %edi
    popl %esi
    retl

// void* memset(void* to, int value, size_t count)
    .globl memset
memset:
    pushl %edi
    pushl %eax
    movl %eax, %edi
    movb %dl, %al
    movb %dl, %ah
    movw %ax, %dx
    shll $16, %eax
    movw %dx, %ax
    movl %ecx, %edx
    shrl $2, %ecx
    addr32 rep stosl
    movl %edx, %ecx
    andl $3, %ecx
    addr32 rep stosb
    popl %eax
    popl %edi
    retl

// int memcmp(const void* a, const void* b, size_t count)
    .globl memcmp
memcmp:
    pushl %esi
    pushl %edi
    movl %eax, %esi
    movl %edx, %edi
    xorl %eax, %eax
    testl %ecx, %ecx
    jz 1f
    addr32 repe cmpsb
    je 1f
    movzbl -1(%esi), %eax
    movzbl -1(%edi), %edx
    subl %edx, %eax
1:  popl %edi
    popl %esi
    retl

// void* memchr(const void* block, int value, size_t count)
    .globl memchr
memchr:
    pushl %edi
    movl %eax, %edi
    movb %dl, %al
    testl %ecx, %ecx
    jz 1f
    addr32 repne scasb
    jne 1f
    leal -1(%edi), %eax
    popl %edi
    retl
1:  xorl %eax, %eax
    popl %edi
    retl

// size_t strlen(const char* text)
    .globl strlen
strlen:
    pushl %edi
    movl %eax, %edi
    movl %eax, %edx
    xorl %eax, %eax
    movl $0xFFFFFFFF, %ecx
    addr32 repne scasb
    leal -1(%edi), %eax
    subl %edx, %eax
    popl %edi
    retl

    .section .note.GNU-stack, "", @progbits
