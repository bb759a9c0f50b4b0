/* Small-model MZ executable: one code segment at the load segment, one data
   segment (DS = SS = ES) right after it. Both are linked at offset 0 of their
   own segment, so every address the compiler emits is a segment offset. The
   header is written here; there are no relocations, because start-up takes DS
   from the SS that DOS has already relocated. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Data segment offsets below this stay unused so that no object is at 0. */
DATA_GUARD_BYTES = 2;
/* The program's stack, at the top of the data segment's used part. */
STACK_BYTES = DEFINED(KV_STACK_BYTES) ? KV_STACK_BYTES : 6144;
/* Handlers entered on a foreign stack (inside DOS or the BIOS) run here. */
INTERRUPT_STACK_BYTES = 1536;
HEADER_BYTES = 32;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)
        SHORT(__file_bytes % 512)
        SHORT((__file_bytes + 511) / 512)
        SHORT(0)                                   /* relocations */
        SHORT(HEADER_BYTES / 16)
        SHORT(__alloc_paragraphs)                  /* minimum beyond the image */
        SHORT(0xFFFF)                              /* maximum */
        SHORT(__code_paragraphs)                   /* SS, relative */
        SHORT(__stack_top)                         /* SP */
        SHORT(0)                                   /* checksum */
        SHORT(_start)                              /* IP */
        SHORT(0)                                   /* CS, relative */
        SHORT(0x1C)                                /* relocation table */
        SHORT(0)                                   /* overlay */
        LONG(0)
    }

    /* Code. The resident kernel comes first (its data at offset 0, never a
       function whose address is taken): INT 21h AH=31h keeps the PSP and
       the kernel's paragraphs, and nothing of what follows. */
    .text 0 : AT(HEADER_BYTES)
    {
        KEEP(*(.text.resident))
        ASSERT(. % 16 == 0, "the resident kernel does not end on a paragraph");
        KEEP(*(.text.start))
        *(.text .text.*)
        . = ALIGN(16);
    }
    __code_bytes = SIZEOF(.text);
    __code_paragraphs = __code_bytes / 16;

    .data 0 : AT(HEADER_BYTES + __code_bytes)
    {
        . = DATA_GUARD_BYTES;
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
    }
    __data_file_bytes = SIZEOF(.data);
    __file_bytes = HEADER_BYTES + __code_bytes + __data_file_bytes;

    .bss (NOLOAD) : AT(HEADER_BYTES + __code_bytes + __data_file_bytes)
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
        __interrupt_stack_bottom = .;
        . += INTERRUPT_STACK_BYTES;
        __interrupt_stack_top = .;
        __stack_bottom = .;
        . += STACK_BYTES;
        __stack_top = .;
    }
    __data_end = __stack_top;
    /* Both ends on a paragraph: start-up clears it four bytes a step. */
    __bss_dwords = (__bss_end - __bss_start) / 4;
    __alloc_paragraphs = (__data_end - __data_file_bytes + 15) / 16;
    /* Paragraphs of the memory block from the PSP: PSP, code, data, stack. */
    __program_paragraphs = 16 + __code_paragraphs + (__data_end + 15) / 16;

    ASSERT(__code_bytes <= 0x10000, "code segment is larger than 64 KB")
    ASSERT(__data_end <= 0xFFFE, "data segment (data, bss, stack) is larger than 64 KB")
    ASSERT(__bss_start % 16 == 0, "the zeroed data does not start on a paragraph")

    /DISCARD/ :
    {
        *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*)
        *(.gnu.hash) *(.hash) *(.dynsym) *(.dynstr)
    }
}
