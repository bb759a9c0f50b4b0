// Interrupt entry stubs and the outgoing interrupt call.
//
// What a stub needs before it has a data segment lives in the code segment:
// the program's DS, the stack mark, the nesting depth, and per slot the C++
// handler and the vector it replaced.
//
// Stacks: a stub entered with SS = the program's DS (on its main stack or,
// nested, on the interrupt stack) stays where it is. One entered on a foreign stack (inside DOS or the BIOS) switches to the
// interrupt stack: to its top when no handler is running (depth 0), else to
// pc_interrupt_sp, the lowest live address below running handlers. Every
// stub and every outgoing MachineCallInterrupt lowers the mark for what runs
// nested and puts it back on the way out, so a nested interrupt, on whichever
// stack it arrives, never overwrites a live frame. Below a handler's frame the
// mark leaves the handler a margin; a handler that chains on the program's
// stack leaves the chained handler one too.
//
// A stub's frame on the interrupted stack (offsets from BP after the pushes):
//   0 GS  2 FS  4 ES  6 DS  8 EDI  12 ESI  16 EBP  20 ESP  24 EBX  28 EDX
//   32 ECX  36 EAX  40 flags for the chain jump  42 slot, later the exit path
//   44 IP  46 CS  48 FLAGS  (the last three pushed by the interrupt itself)
// The MachineRegisters frame given to the handler is built on the stack the
// handler runs on: ax bx cx dx si di bp ds es flags. The handler's result
// picks the exit: IRET through pc_interrupt_return, or the slot's chain jump.

#define SLOT_COUNT 16
#define CHAIN_MARGIN 256
// Stack left to a running C++ handler before the mark: a foreign-stack
// interrupt nested in it without an outgoing MachineCallInterrupt (which sets
// the mark exactly) lands below.
#define HANDLER_MARGIN 512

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
pc_interrupt_depth:                 // stubs entered and not yet left
    .word 0

pc_slot_entry:                      // entry offsets for the vector table
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    .word pc_slot_entry_\n
    .endr
pc_slot_chain:
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    .word pc_slot_chain_\n
    .endr

    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
pc_slot_entry_\n:
    pushw $\n
    jmp pc_interrupt_common
    .endr

    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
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
    cmpw %ax, %cx
    je 1f
    movw %ax, %ss
    movw %cs:pc_interrupt_sp, %sp
    cmpw $0, %cs:pc_interrupt_depth
    jne 1f
    movw $__interrupt_stack_top, %sp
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
    leaw -HANDLER_MARGIN(%esp), %dx
    movw %dx, %cs:pc_interrupt_sp

    movzwl %fs:42(%bp), %ebx
    movzwl %sp, %eax                // regparm: the frame's address
    cld
    calll *%cs:pc_slot_handler(,%ebx,4)
    cli
    movb %al, %dl                   // HANDLER_DONE or HANDLER_CHAIN: a bool, AL alone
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
    testb %dl, %dl
    jz 2f
    movw %cs:pc_slot_chain(,%ebx,2), %ax
    cmpw %cs:pc_program_ds, %cx
    jne 2f
    leaw -CHAIN_MARGIN(%bp), %dx
    movw %dx, %cs:pc_interrupt_sp
2:  movw %ax, %fs:42(%bp)
    // The chained handler is entered as INT would: IF and TF clear.
    movw %fs:48(%bp), %ax
    andw $0xFCFF, %ax
    movw %ax, %fs:40(%bp)

    movw %cx, %ss
    movl %fs:20(%bp), %esp          // ESP as PUSHAL saw it, high word included,
    subw $40, %sp                   // less what PUSHAL and the segment pushes took
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    popfw
    retw                            // to pc_interrupt_return or the chain jump

// Both outgoing calls start alike: the registers C++ keeps saved, the
// vector looked up (0000:0000 is not called), the vector and &regs kept for
// the far call, the nesting mark lowered below the INT frame the call
// pushes, and SI at regs. regparm(3): number in AL, regs in EDX.
.macro OUTGOING_CALL_START
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movzbl %al, %ebx
    xorw %ax, %ax
    movw %ax, %fs
    movl %fs:(,%ebx,4), %ecx
    testl %ecx, %ecx
    jz pc_outgoing_call_done
    pushl %ecx                      // the vector, for the far call
    pushl %edx                      // &regs
    pushw %cs:pc_interrupt_sp
    leaw -8(%esp), %cx
    movw %cx, %cs:pc_interrupt_sp
    movw %dx, %si
.endm

// void MachineCallInterrupt(uint8_t number, MachineRegisters& regs)
    .globl _Z20MachineCallInterrupthR16MachineRegisters
_Z20MachineCallInterrupthR16MachineRegisters:
    OUTGOING_CALL_START
    movw 0(%si), %ax
    movw 2(%si), %bx
    movw 4(%si), %cx
    movw 6(%si), %dx
    movw 10(%si), %di
    movw 12(%si), %bp
    movw 16(%si), %es
    btw $0, 18(%si)                 // the carry as the caller set it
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
    movw 8(%esp), %si               // &regs, above si, ds, flags, saved mark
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
pc_outgoing_call_end:               // the mark put back, the frame dropped
    popw %cs:pc_interrupt_sp
    addl $8, %esp
    movw %ds, %ax
    movw %ax, %es
pc_outgoing_call_done:
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

// void MachineCallInterruptBrief(uint8_t number, MachineRegisters& regs)
// As above with AX, CX, DX and DS loaded and AX and the flags stored: what
// the general call spends on the other six registers, twice, is a quarter
// of a directory search's own cost.
    .globl _Z25MachineCallInterruptBriefhR16MachineRegisters
_Z25MachineCallInterruptBriefhR16MachineRegisters:
    OUTGOING_CALL_START
    movw 0(%si), %ax
    movw 4(%si), %cx
    movw 6(%si), %dx
    movw 14(%si), %ds
    pushfw
    cli
    lcallw *%ss:8(%esp)
    pushfw
    movw %ss, %si
    movw %si, %ds
    movzwl %sp, %esp
    movw 4(%esp), %si               // &regs, above flags and saved mark
    movw %ax, 0(%si)
    popw 18(%si)
    jmp pc_outgoing_call_end

    .section .note.GNU-stack, "", @progbits
