// Interrupt entry stubs, the hooks that put them in the vector table, and
// the outgoing interrupt call.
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
//   0 GS  2 FS  4 EDI  8 ESI  12 EBP  16 ESP  20 EBX  24 EDX  28 ECX  32 EAX
//   36 the registers as MachineRegisters: ax bx cx dx si di bp ds es flags
//   56 the exit's offset  58 the slot, later the exit's segment
//   60 IP  62 CS  64 FLAGS  (the last three pushed by the interrupt itself)
// PUSHAL keeps the high halves; the 16-bit registers are taken back from the
// MachineRegisters over them. The handler gets a copy of the MachineRegisters
// on the stack it runs on, and what it leaves there is copied back. Its
// result picks the exit, a far return: to the IRET of pc_interrupt_return, or
// to the vector the slot replaced.

// Vectors hooked at once: the program hooks five, and one is spare; one
// more ends it (abort).
#define SLOT_COUNT 6
// A slot: the handler (4 bytes), the vector it replaced (offset, segment),
// the vector's number plus 1 while hooked (0: the slot is free), and the
// offset of its entry stub.
#define SLOT_BYTES 12
#define SLOT_HANDLER 0
#define SLOT_OLD_VECTOR 4
#define SLOT_MARK 8
#define SLOT_ENTRY 10
#define CHAIN_MARGIN 256
// Stack left to a running C++ handler before the mark: a foreign-stack
// interrupt nested in it without an outgoing MachineCallInterrupt (which sets
// the mark exactly) lands below.
#define HANDLER_MARGIN 512

    .code16
    .section .text.pc_interrupts, "ax"

    .globl pc_program_ds, pc_interrupt_sp
    .balign 4
pc_slots:
    .irp n, 0,1,2,3,4,5,6,7
    .long 0, 0
    .word 0, pc_slot_entry_\n
    .endr
pc_program_ds:
    .word 0
pc_interrupt_sp:
    .word __interrupt_stack_top
pc_interrupt_depth:                 // stubs entered and not yet left
    .word 0

    .irp n, 0,1,2,3,4,5,6,7
pc_slot_entry_\n:
    pushw $SLOT_BYTES * \n
    jmp pc_interrupt_common
    .endr

pc_interrupt_common:
    pushw %ax                       // the exit's offset, set on the way out
    pushw %ax                       // flags, copied from the interrupt's below
    pushw %es
    pushw %ds
    pushw %bp
    pushw %di
    pushw %si
    pushw %dx
    pushw %cx
    pushw %bx
    pushw %ax
    pushal
    pushw %fs
    pushw %gs
    movw %sp, %bp
    movw 64(%bp), %ax
    movw %ax, 54(%bp)
    cld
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

    subw $20, %sp                   // the handler's MachineRegisters
    movw %sp, %di
    leaw -HANDLER_MARGIN(%di), %dx
    movw %dx, %cs:pc_interrupt_sp
    leaw 36(%bp), %si
    movw $10, %cx
    rep movsw %fs:(%si), %es:(%di)

    movw %fs:58(%bp), %bx
    movzwl %sp, %eax                // regparm: the frame's address
    calll *%cs:pc_slots + SLOT_HANDLER(%bx)
    cli
    movb %al, %dl                   // HANDLER_DONE or HANDLER_CHAIN: a bool, AL alone
    movw %sp, %si
    movw 22(%si), %es               // interrupted SS, above the copy and the saved mark
    leaw 36(%bp), %di
    movw $10, %cx
    rep movsw
    movw %si, %sp
    popw %cs:pc_interrupt_sp
    popw %cx
    decw %cs:pc_interrupt_depth

    movw %cs, %ax
    shll $16, %eax
    movw $pc_interrupt_return, %ax
    testb %dl, %dl
    jz 2f
    movl %cs:pc_slots + SLOT_OLD_VECTOR(%bx), %eax
    cmpw %cs:pc_program_ds, %cx
    jne 2f
    leaw -CHAIN_MARGIN(%bp), %dx
    movw %dx, %cs:pc_interrupt_sp
2:  movl %eax, %es:56(%bp)
    // The flags go back to the interrupted code through IRET; the chained
    // handler is entered as INT would: IF and TF clear.
    movw %es:54(%bp), %ax
    movw %ax, %es:64(%bp)
    andw $0xFCFF, %ax
    movw %ax, %es:54(%bp)

    movw %cx, %ss
    movl %es:16(%bp), %esp          // ESP as PUSHAL saw it, high word included,
    subw $36, %sp                   // less what PUSHAL and the pushes after it took
    popw %gs
    popw %fs
    popal
    popw %ax
    popw %bx
    popw %cx
    popw %dx
    popw %si
    popw %di
    popw %bp
    popw %ds
    popw %es
    popfw
    lretw                           // to pc_interrupt_return or the replaced vector

pc_interrupt_return:
    iretw

// The slot for vector AL, for the hooks below. Out: SI = the vector's offset
// in the vector table, FS = 0, AX = the vector's mark; BX = the slot's offset
// in pc_slots and ZF set when the vector is hooked, else ZF clear and DI =
// the offset of the first free slot (SLOT_COUNT slots' bytes when none is);
// CX = 0, a free slot's mark.
pc_find_slot:
    movzbw %al, %ax
    movw %ax, %si
    shlw $2, %si
    incw %ax
    movw $SLOT_BYTES * SLOT_COUNT, %bx
    movw %bx, %di
    xorw %cx, %cx
    movw %cx, %fs
1:  subw $SLOT_BYTES, %bx
    jc 2f
    cmpw %ax, %cs:pc_slots + SLOT_MARK(%bx)
    je 2f
    cmpw %cx, %cs:pc_slots + SLOT_MARK(%bx)
    jne 1b
    movw %bx, %di
    jmp 1b
2:  retw

// void HookInterrupt(uint8_t vector, InterruptHandler handler): AL, EDX.
// Vector changes happen with interrupts off and leave the interrupt flag as
// it was, so that a handler may hook or unhook.
    .globl _Z13HookInterrupthPFbR16MachineRegistersE
_Z13HookInterrupthPFbR16MachineRegistersE:
    pushw %bx
    pushw %si
    pushw %di
    pushfw
    cli
    callw pc_find_slot
    je 1f                           // hooked: the handler alone is replaced
    movw %di, %bx
    cmpw $SLOT_BYTES * SLOT_COUNT, %bx
    jae 3f
1:  movl %edx, %cs:pc_slots + SLOT_HANDLER(%bx)
    je pc_hook_end                  // ZF is still the lookup's: the slot is new when clear
    movw %ax, %cs:pc_slots + SLOT_MARK(%bx)
    movl %fs:(%si), %ecx
    movl %ecx, %cs:pc_slots + SLOT_OLD_VECTOR(%bx)
    movw %cs:pc_slots + SLOT_ENTRY(%bx), %cx
    movw %cx, %fs:(%si)
    movw %cs, %fs:2(%si)
pc_hook_end:
    popfw
    popw %di
    popw %si
    popw %bx
    retl
3:  popfw                           // a build that hooks more vectors than there are slots
    jmp abort

// void UnhookInterrupt(uint8_t vector): AL. Nothing when not hooked.
    .globl _Z15UnhookInterrupth
_Z15UnhookInterrupth:
    pushw %bx
    pushw %si
    pushw %di
    pushfw
    cli
    callw pc_find_slot
    jne pc_hook_end
    movl %cs:pc_slots + SLOT_OLD_VECTOR(%bx), %eax
    movl %eax, %fs:(%si)
    movw %cx, %cs:pc_slots + SLOT_MARK(%bx)
    jmp pc_hook_end

// Both outgoing calls start alike, in this routine, entered by a near call:
// the registers C++ keeps saved, the vector looked up (0000:0000 is not
// called: the C++ call returns from here), the vector and &regs kept for the
// far call, the nesting mark lowered below the INT frame the call pushes, and
// SI at regs. regparm(3): number in AL, regs in EDX.
pc_outgoing_call_start:
    popw %cx                        // back to the call's own loads
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movzbw %al, %bx
    shlw $2, %bx
    xorw %ax, %ax
    movw %ax, %fs
    movl %fs:(%bx), %eax
    testl %eax, %eax
    jz pc_outgoing_call_done
    pushl %eax                      // the vector, for the far call
    pushl %edx                      // &regs
    pushw %cs:pc_interrupt_sp
    leaw -8(%esp), %ax
    movw %ax, %cs:pc_interrupt_sp
    movw %dx, %si
    jmpw *%cx

// void MachineCallInterrupt(uint8_t number, MachineRegisters& regs)
    .globl _Z20MachineCallInterrupthR16MachineRegisters
_Z20MachineCallInterrupthR16MachineRegisters:
    callw pc_outgoing_call_start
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
    addw $8, %sp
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
    callw pc_outgoing_call_start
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
