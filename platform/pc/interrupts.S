// Interrupt entry stubs and the outgoing interrupt call.
//
// What a stub needs before it has a data segment lives in the code segment:
// the program's DS, the stack pointer to switch to, and per slot the C++
// handler and the vector it replaced.
//
// Stack discipline: pc_interrupt_sp is the lowest stack address in use on the
// program's stack while control is outside the program (inside DOS or the
// BIOS, called through MachineCallInterrupt) or inside a handler. A stub
// entered on a foreign stack (SS != program DS) switches to it; one entered on
// the program's stack stays there. Every stub and every outgoing call lowers
// it for what runs nested and puts it back on the way out, so nested
// interrupts, on whichever stack they arrive, never overwrite a live frame.
//
// A stub's frame on the interrupted stack (offsets from BP after the pushes):
//   0 GS  2 FS  4 ES  6 DS  8 EDI  12 ESI  16 EBP  20 ESP  24 EBX  28 EDX
//   32 ECX  36 EAX  40 flags for the chain jump  42 slot, later the exit path
//   44 IP  46 CS  48 FLAGS  (the last three pushed by the interrupt itself)
// The MachineRegisters frame given to the handler is built on the program's
// stack: ax bx cx dx si di bp ds es flags.

#define SLOT_COUNT 12

    .code16
    .section .text.pc_interrupts, "ax"

    .globl pc_program_ds, pc_interrupt_sp, pc_slot_handler, pc_slot_old_vector
    .globl pc_slot_entry, pc_interrupt_depth
    .balign 4
pc_slot_handler:
    .fill SLOT_COUNT, 4, 0
pc_slot_old_vector:                 // offset, segment
    .fill SLOT_COUNT, 4, 0
pc_program_ds:
    .word 0
pc_interrupt_sp:
    .word 0
pc_interrupt_depth:                 // handlers running, for diagnosis
    .word 0

pc_slot_entry:                      // entry offsets for the vector table
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11
    .word pc_slot_entry_\n
    .endr
pc_slot_chain:
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11
    .word pc_slot_chain_\n
    .endr

    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11
pc_slot_entry_\n:
    pushw $\n
    jmp pc_interrupt_common
    .endr

    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11
pc_slot_chain_\n:
    ljmpw *%cs:pc_slot_old_vector + 4 * \n
    .endr

pc_interrupt_return:
    iretw

pc_interrupt_common:
    subw $2, %sp
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %sp, %bp
    movw %ss, %cx
    movw %cx, %fs                   // FS:BP reaches the frame from any stack
    movw %cs:pc_program_ds, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %sp, %dx
    cmpw %ax, %cx
    je 1f
    movw %ax, %ss
    movw %cs:pc_interrupt_sp, %sp
1:  movzwl %sp, %esp
    pushw %cx                       // interrupted SS
    pushw %cs:pc_interrupt_sp
    incw %cs:pc_interrupt_depth

    pushw %fs:48(%bp)               // flags
    pushw %fs:4(%bp)                // es
    pushw %fs:6(%bp)                // ds
    pushw %fs:16(%bp)               // bp
    pushw %fs:8(%bp)                // di
    pushw %fs:12(%bp)               // si
    pushw %fs:28(%bp)               // dx
    pushw %fs:32(%bp)               // cx
    pushw %fs:24(%bp)               // bx
    pushw %fs:36(%bp)               // ax
    movw %sp, %cs:pc_interrupt_sp

    movzwl %fs:42(%bp), %ebx
    movzwl %sp, %eax                // regparm: the frame's address
    cld
    calll *%cs:pc_slot_handler(,%ebx,4)
    cli
    movw %ax, %si                   // HANDLER_DONE or HANDLER_CHAIN
    movw 22(%esp), %cx              // interrupted SS (the handler may have used FS)
    movw %cx, %fs

    popw %fs:36(%bp)
    popw %fs:24(%bp)
    popw %fs:32(%bp)
    popw %fs:28(%bp)
    popw %fs:12(%bp)
    popw %fs:8(%bp)
    popw %fs:16(%bp)
    popw %fs:6(%bp)
    popw %fs:4(%bp)
    popw %fs:48(%bp)
    popw %cs:pc_interrupt_sp
    decw %cs:pc_interrupt_depth

    movw $pc_interrupt_return, %ax
    testw %si, %si
    jz 2f
    movw %cs:pc_slot_chain(,%ebx,2), %ax
2:  movw %ax, %fs:42(%bp)
    // The chained handler is entered as INT would: IF and TF clear.
    movw %fs:48(%bp), %ax
    andw $0xFCFF, %ax
    movw %ax, %fs:40(%bp)

    movw %cx, %ss
    movl %fs:20(%bp), %esp          // the interrupted ESP, high word included,
    subw $8, %sp                    // less the four segment registers
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    popfw
    retw                            // to pc_interrupt_return or the chain jump

// void MachineCallInterrupt(uint8_t number, MachineRegisters& regs)
// regparm(3): number in AL, regs in EDX.
    .globl MachineCallInterrupt
MachineCallInterrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movzbw %al, %bx
    shlw $2, %bx
    xorw %ax, %ax
    movw %ax, %fs
    movl %fs:(%bx), %ecx
    testl %ecx, %ecx
    jz 9f
    pushl %ecx                      // the vector, for the far call
    pushl %edx                      // &regs
    pushw %cs:pc_interrupt_sp
    movw %sp, %cs:pc_interrupt_sp
    movw %dx, %si
    movw 0(%si), %ax
    movw 2(%si), %bx
    movw 4(%si), %cx
    movw 6(%si), %dx
    movw 10(%si), %di
    movw 12(%si), %bp
    movw 16(%si), %es
    pushw 14(%si)
    movw 8(%si), %si
    popw %ds
    pushfw
    cli
    lcallw *%ss:8(%esp)
    pushfw
    pushw %ds
    pushw %si
    movw %ss, %si
    movw %si, %ds
    movzwl %sp, %esp
    movw 10(%esp), %si              // &regs, above si, ds, flags, saved sp
    movw %ax, 0(%si)
    movw %bx, 2(%si)
    movw %cx, 4(%si)
    movw %dx, 6(%si)
    movw %di, 10(%si)
    movw %bp, 12(%si)
    movw %es, 16(%si)
    popw 8(%si)
    popw 14(%si)
    popw 18(%si)
    popw %cs:pc_interrupt_sp
    addl $8, %esp
    movw %ds, %ax
    movw %ax, %es
9:  cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
