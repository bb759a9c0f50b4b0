// A non-local jump for the table runner: a fatal run-time error inside a
// case comes back to the runner as that case's error number.
// regparm(3): the buffer in EAX, the value in EDX.
    .code16
    .section .text.kv_jump, "ax"

// int kv_set_jump(uint32_t buffer[6]): 0 when set, the value when jumped to
    .globl kv_set_jump
kv_set_jump:
    movl %ebx, 0(%eax)
    movl %esi, 4(%eax)
    movl %edi, 8(%eax)
    movl %ebp, 12(%eax)
    leal 4(%esp), %ecx
    movl %ecx, 16(%eax)
    movl (%esp), %ecx
    movl %ecx, 20(%eax)
    xorl %eax, %eax
    retl

// void kv_long_jump(uint32_t buffer[6], int value)
    .globl kv_long_jump
kv_long_jump:
    movl 0(%eax), %ebx
    movl 4(%eax), %esi
    movl 8(%eax), %edi
    movl 12(%eax), %ebp
    movl 16(%eax), %esp
    movl 20(%eax), %ecx
    movl %edx, %eax
    cld
    jmpl *%ecx

    .section .note.GNU-stack, "", @progbits
