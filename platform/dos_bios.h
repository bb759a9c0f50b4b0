// The DOS and BIOS vocabulary: the numbers of the interrupts, functions,
// ports and BIOS data area fields that the program, the resident kernel and
// the simulated PC speak. The assembly kernel includes this file too, so every
// definition goes through PC_FACT or PC_NAME: a constexpr (or an enumerator)
// in C++, an .equ symbol in the assembler.
#pragma once

#ifdef __ASSEMBLER__
#define PC_FACT(type, name, value) .equ name, value;
#define PC_NAMES(type)
#define PC_NAME(name, value) .equ name, value;
#define PC_NAMES_END
#else
#include <stdint.h>
#define PC_FACT(type, name, value) constexpr type name = value;
#define PC_NAMES(type) enum type : uint8_t {
#define PC_NAME(name, value) name = value,
#define PC_NAMES_END };
#endif

// Interrupts. The BIOS and the drivers beside it are called with their
// function number in AH (the mouse driver: in AX).
PC_NAMES(BiosService)
PC_NAME(VIDEO_SERVICE, 0x10)
PC_NAME(DISK_SERVICE, 0x13)
PC_NAME(SYSTEM_SERVICE, 0x15)
PC_NAME(KEYBOARD_SERVICE, 0x16)
PC_NAME(ALTERNATE_MULTIPLEX_SERVICE, 0x2D)
PC_NAME(MULTIPLEX_SERVICE, 0x2F)
PC_NAME(MOUSE_SERVICE, 0x33)
PC_NAME(EXPANDED_MEMORY_SERVICE, 0x67)
PC_NAMES_END
PC_FACT(uint8_t, DIVIDE_ERROR_INTERRUPT, 0x00)
PC_FACT(uint8_t, TIMER_INTERRUPT, 0x08)             // IRQ 0, 18.2 times a second
PC_FACT(uint8_t, KEYBOARD_INTERRUPT, 0x09)          // IRQ 1
PC_FACT(uint8_t, CTRL_BREAK_INTERRUPT, 0x1B)        // the BIOS's, on Ctrl+Break
PC_FACT(uint8_t, USER_TICK_INTERRUPT, 0x1C)         // called by the BIOS's timer handler
PC_FACT(uint8_t, DISK_PARAMETERS_VECTOR, 0x1E)      // a table's address, not a handler
PC_FACT(uint8_t, DOS_INTERRUPT, 0x21)
PC_FACT(uint8_t, DOS_CTRL_C_INTERRUPT, 0x23)
PC_FACT(uint8_t, DOS_CRITICAL_ERROR_INTERRUPT, 0x24)
PC_FACT(uint8_t, DOS_IDLE_INTERRUPT, 0x28)          // DOS waiting for a key
PC_FACT(uint8_t, SECOND_PIC_FIRST_VECTOR, 0x70)     // IRQ 8-15

// INT 21h, by the function number in AH.
PC_NAMES(DosFunction)
PC_NAME(DOS_TERMINATE, 0x00)
PC_NAME(DOS_READ_KEY_ECHOED, 0x01)
PC_NAME(DOS_WRITE_CHARACTER, 0x02)
PC_NAME(DOS_DIRECT_CONSOLE, 0x06)
PC_NAME(DOS_READ_KEY_RAW, 0x07)
PC_NAME(DOS_READ_KEY, 0x08)
PC_NAME(DOS_WRITE_TEXT, 0x09)                       // up to a '$'
PC_NAME(DOS_READ_LINE, 0x0A)
PC_NAME(DOS_KEY_STATUS, 0x0B)
PC_NAME(DOS_FLUSH_AND_READ, 0x0C)                   // AL: the input function that follows
PC_NAME(DOS_SELECT_DRIVE, 0x0E)
PC_NAME(DOS_DEFAULT_DRIVE, 0x19)
PC_NAME(DOS_SET_TRANSFER_ADDRESS, 0x1A)
PC_NAME(DOS_SET_VECTOR, 0x25)
PC_NAME(DOS_GET_DATE, 0x2A)
PC_NAME(DOS_SET_DATE, 0x2B)
PC_NAME(DOS_GET_TIME, 0x2C)
PC_NAME(DOS_GET_TRANSFER_ADDRESS, 0x2F)
PC_NAME(DOS_VERSION, 0x30)
PC_NAME(DOS_KEEP_PROGRAM, 0x31)                     // end, staying resident
PC_NAME(DOS_BREAK_STATE, 0x33)  // AL = 00h: DL = the Ctrl+Break check; 01h: set it from DL
PC_NAME(DOS_INDOS_ADDRESS, 0x34)
PC_NAME(DOS_GET_VECTOR, 0x35)
PC_NAME(DOS_DISK_FREE_SPACE, 0x36)
PC_NAME(DOS_MAKE_DIRECTORY, 0x39)
PC_NAME(DOS_REMOVE_DIRECTORY, 0x3A)
PC_NAME(DOS_CHANGE_DIRECTORY, 0x3B)
PC_NAME(DOS_CREATE_FILE, 0x3C)
PC_NAME(DOS_OPEN_FILE, 0x3D)                        // AL: the access mode
PC_NAME(DOS_CLOSE_FILE, 0x3E)
PC_NAME(DOS_READ_FILE, 0x3F)
PC_NAME(DOS_WRITE_FILE, 0x40)
PC_NAME(DOS_DELETE_FILE, 0x41)
PC_NAME(DOS_SEEK_FILE, 0x42)                        // AL: DOS_SEEK_FROM_*
PC_NAME(DOS_FILE_ATTRIBUTES, 0x43)                  // AL = 00h: get; 01h: set from CX
PC_NAME(DOS_DEVICE_CONTROL, 0x44)                   // AL: DOS_DEVICE_*
PC_NAME(DOS_CURRENT_DIRECTORY, 0x47)
PC_NAME(DOS_ALLOCATE_MEMORY, 0x48)
PC_NAME(DOS_FREE_MEMORY, 0x49)
PC_NAME(DOS_RESIZE_MEMORY, 0x4A)
PC_NAME(DOS_EXECUTE, 0x4B)
PC_NAME(DOS_END_PROGRAM, 0x4C)
PC_NAME(DOS_RETURN_CODE, 0x4D)
PC_NAME(DOS_FIND_FIRST, 0x4E)
PC_NAME(DOS_FIND_NEXT, 0x4F)
PC_NAME(DOS_SET_PROCESS, 0x50)
PC_NAME(DOS_GET_PROCESS, 0x51)
PC_NAME(DOS_GET_LIST_OF_LISTS, 0x52)
PC_NAME(DOS_GET_VERIFY, 0x54)
PC_NAME(DOS_MEMORY_STRATEGY, 0x58)                  // AL: DOS_*_STRATEGY, DOS_*_UPPER_LINK
PC_NAME(DOS_EXTENDED_ERROR, 0x59)
PC_NAME(DOS_SERVER_FUNCTIONS, 0x5D)                 // AL: DOS_SERVER_*
PC_NAME(DOS_GET_PROCESS_PREFIX, 0x62)
PC_NAME(DOS_LONG_NAMES, 0x71)                      // AL: DOS_LONG_*
PC_NAME(DOS_FAT32_FUNCTIONS, 0x73)  // AL = 03h: extended free space
PC_NAMES_END

// What goes in AL with some of them.
PC_FACT(uint8_t, DOS_OPEN_READ_WRITE, 0x02)
PC_FACT(uint8_t, DOS_SEEK_FROM_START, 0x00)
PC_FACT(uint8_t, DOS_SEEK_FROM_END, 0x02)
PC_FACT(uint8_t, DOS_GET_ATTRIBUTES, 0x00)
PC_FACT(uint8_t, DOS_SET_ATTRIBUTES, 0x01)
PC_FACT(uint8_t, DOS_DEVICE_INFORMATION, 0x00)      // the bits in DX:
PC_FACT(uint8_t, DEVICE_IS_DEVICE, 0x80)            // ... a device, not a file
PC_FACT(uint8_t, DEVICE_CONSOLE_INPUT, 0x01)        // ... the console's input
PC_FACT(uint8_t, DOS_DEVICE_REMOVABLE, 0x08)
PC_FACT(uint8_t, DOS_DEVICE_REMOTE, 0x09)
PC_FACT(uint8_t, DOS_GET_STRATEGY, 0x00)
PC_FACT(uint8_t, DOS_SET_STRATEGY, 0x01)
PC_FACT(uint8_t, DOS_GET_UPPER_LINK, 0x02)
PC_FACT(uint8_t, DOS_SET_UPPER_LINK, 0x03)
PC_FACT(uint16_t, DOS_UPPER_FIRST_FIT, 0x40)        // strategy: upper memory only, first fit
PC_FACT(uint8_t, DOS_SERVER_SWAPPABLE_AREA, 0x06)
PC_FACT(uint8_t, DOS_SERVER_SET_ERROR, 0x0A)
PC_FACT(uint8_t, DOS_FAT32_FREE_SPACE, 0x03)
// The long-name functions: find first (CL the attributes, SI the stamps'
// form, ES:DI the record; AX the search's handle), next and close (BX the
// handle); a path's canonical form (CL which form, CH 00h: a SUBST's or a
// redirector's true path, 80h: on the drive as named). A DOS without them
// answers AX = 7100h.
PC_FACT(uint8_t, DOS_LONG_FIND_FIRST, 0x4E)
PC_FACT(uint8_t, DOS_LONG_FIND_NEXT, 0x4F)
PC_FACT(uint8_t, DOS_LONG_FIND_CLOSE, 0xA1)
PC_FACT(uint8_t, DOS_LONG_PATH_NAME, 0x60)
PC_FACT(uint8_t, DOS_LONG_FORM, 0x02)
PC_FACT(uint8_t, DOS_KEEP_SUBST_DRIVE, 0x80)
PC_FACT(uint16_t, DOS_STAMPS_AS_DOS, 0x0001)
PC_FACT(uint16_t, DOS_LONG_NAMES_MISSING, 0x7100)
// The record a long find writes: attributes, three stamps, the size's high
// and low halves, the long name and the short one (empty when the long one
// is it).
PC_FACT(uint16_t, LONG_FIND_SIZE_HIGH, 0x1C)
PC_FACT(uint16_t, LONG_FIND_SIZE_LOW, 0x20)
PC_FACT(uint16_t, LONG_FIND_LONG_NAME, 0x2C)
PC_FACT(uint16_t, LONG_FIND_SHORT_NAME, 0x130)
PC_FACT(uint16_t, LONG_FIND_RECORD_BYTES, 0x13E)
// The longest path a long-name function answers, its NUL included.
PC_FACT(uint16_t, LONG_PATH_BYTES, 261)

// DOS error codes the program tells apart.
PC_FACT(uint16_t, DOS_INVALID_FUNCTION, 1)
PC_FACT(uint16_t, DOS_FILE_NOT_FOUND, 2)
PC_FACT(uint16_t, DOS_INSUFFICIENT_MEMORY, 8)
PC_FACT(uint16_t, DOS_NO_MORE_FILES, 18)

// Directory entry attributes.
PC_FACT(uint8_t, ATTRIBUTE_READ_ONLY, 0x01)
PC_FACT(uint8_t, ATTRIBUTE_HIDDEN, 0x02)
PC_FACT(uint8_t, ATTRIBUTE_SYSTEM, 0x04)
PC_FACT(uint8_t, ATTRIBUTE_VOLUME_LABEL, 0x08)
PC_FACT(uint8_t, ATTRIBUTE_DIRECTORY, 0x10)
PC_FACT(uint8_t, ATTRIBUTE_ARCHIVE, 0x20)
// Hidden, system, volume label and directory: a search finds entries with
// these only when asked for them, and an entry with none is a plain file.
PC_FACT(uint8_t, SPECIAL_ATTRIBUTES, 0x1E)

// Fields of the program segment prefix.
PC_FACT(uint16_t, PSP_BYTES, 0x100)
PC_FACT(uint16_t, PSP_ENVIRONMENT_SEGMENT, 0x2C)
PC_FACT(uint16_t, PSP_HANDLE_TABLE, 0x34)        // dword: where the process's file handles lie
PC_FACT(uint16_t, PSP_OWN_HANDLES, 0x18)         // ... the table inside the PSP itself
PC_FACT(uint16_t, PSP_COMMAND_TAIL, 0x80)  // length byte, then the tail; the default transfer area

// Where conventional memory ends and upper memory begins (a segment).
PC_FACT(uint16_t, UPPER_MEMORY_SEGMENT, 0xA000)

// INT 2Dh, the alternate multiplex interrupt: AH a program's multiplex
// number, AL the function. The install check answers AMIS_YES with CX its
// version and DX:DI its signature (8 bytes maker, 8 bytes product, then a
// description ending in 0), or 0 on a free number; the hot-key and
// hooked-interrupt lists come at DX:BX.
PC_FACT(uint8_t, AMIS_INSTALLATION_CHECK, 0x00)
PC_FACT(uint8_t, AMIS_UNINSTALL, 0x02)
PC_FACT(uint8_t, AMIS_HOOKED_INTERRUPTS, 0x04)   // the answer as well: the list is given
PC_FACT(uint8_t, AMIS_HOT_KEYS, 0x05)
PC_FACT(uint8_t, AMIS_YES, 0xFF)                 // in use; the list is given; uninstalled
PC_FACT(uint8_t, AMIS_UNINSTALL_FAILED, 0x01)
PC_FACT(uint8_t, AMIS_SIGNATURE_BYTES, 16)
PC_FACT(uint8_t, AMIS_PRODUCT_AT, 8)
// A hot-key list: the way keys are checked, the count, then 6 bytes a key:
// its scan code, the shift states required and those disallowed (words).
PC_FACT(uint8_t, AMIS_HOT_KEY_COUNT_AT, 1)
PC_FACT(uint8_t, AMIS_HOT_KEYS_AT, 2)
PC_FACT(uint8_t, AMIS_HOT_KEY_BYTES, 6)
PC_FACT(uint8_t, AMIS_CHECKS_BEFORE_CHAINING, 0x01)  // of INT 9
PC_FACT(uint16_t, AMIS_EITHER_SHIFT, 0x0080)
PC_FACT(uint16_t, AMIS_BOTH_CTRL, 0x0500)        // left and right, besides 04h
PC_FACT(uint16_t, AMIS_BOTH_ALT, 0x0A00)         // left and right, besides 08h

// INT 2Fh: AX = 1680h gives up the rest of the time slice under a multitasker.
PC_FACT(uint16_t, MULTIPLEX_RELEASE_TIME, 0x1680)

// INT 10h, AH.
PC_FACT(uint8_t, VIDEO_SET_MODE, 0x00)
PC_FACT(uint8_t, VIDEO_SET_CURSOR_SHAPE, 0x01)
PC_FACT(uint8_t, VIDEO_SET_CURSOR, 0x02)
PC_FACT(uint8_t, VIDEO_READ_CURSOR, 0x03)
PC_FACT(uint8_t, VIDEO_SET_BORDER, 0x0B)
PC_FACT(uint8_t, VIDEO_CURRENT_MODE, 0x0F)

// INT 16h, AH.
PC_FACT(uint8_t, KEYBOARD_READ, 0x00)
PC_FACT(uint8_t, KEYBOARD_PEEK, 0x01)  // ZF set: no key waits
PC_FACT(uint8_t, KEYBOARD_READ_ENHANCED, 0x10)
PC_FACT(uint8_t, KEYBOARD_PEEK_ENHANCED, 0x11)
// The scan codes that come with no character, of the keys that move a
// selection.
PC_FACT(uint8_t, SCAN_HOME, 0x47)
PC_FACT(uint8_t, SCAN_UP, 0x48)
PC_FACT(uint8_t, SCAN_PAGE_UP, 0x49)
PC_FACT(uint8_t, SCAN_LEFT, 0x4B)
PC_FACT(uint8_t, SCAN_END, 0x4F)
PC_FACT(uint8_t, SCAN_DOWN, 0x50)
PC_FACT(uint8_t, SCAN_PAGE_DOWN, 0x51)

// INT 15h: the PS/2 pointing device, AX.
PC_FACT(uint16_t, POINTING_DEVICE_ENABLE, 0xC200)   // BH = 0: off, 1: on
PC_FACT(uint16_t, POINTING_DEVICE_STATUS, 0xC206)   // BH = 0: the status in BL
PC_FACT(uint8_t, POINTING_DEVICE_ON, 0x20)          // ... its bit: enabled

// INT 67h, AH; AH = 0 comes back when done.
PC_FACT(uint8_t, EMS_STATUS, 0x40)
PC_FACT(uint8_t, EMS_PAGE_FRAME, 0x41)
PC_FACT(uint8_t, EMS_PAGE_COUNTS, 0x42)               // BX: free, DX: all
PC_FACT(uint8_t, EMS_ALLOCATE_PAGES, 0x43)
PC_FACT(uint8_t, EMS_MAP_PAGE, 0x44)                // AL: the physical page, BX: the logical one
PC_FACT(uint8_t, EMS_FREE_PAGES, 0x45)
PC_FACT(uint8_t, EMS_VERSION, 0x46)
PC_FACT(uint8_t, EMS_SAVE_MAP, 0x47)
PC_FACT(uint8_t, EMS_RESTORE_MAP, 0x48)
PC_FACT(uint8_t, EMS_HANDLE_COUNT, 0x4B)
PC_FACT(uint8_t, EMS_HANDLE_PAGES, 0x4C)
PC_FACT(uint16_t, EMS_PAGE_PARAGRAPHS, 1024)        // 16 KB
PC_FACT(uint32_t, EMS_PAGE_BYTES, 16384)

// INT 33h: the mouse driver numbers its functions in AX: these go in AL, with AH 0.
PC_FACT(uint8_t, MOUSE_FUNCTIONS, 0x00)
PC_FACT(uint8_t, MOUSE_SHOW_CURSOR, 0x01)
PC_FACT(uint8_t, MOUSE_HIDE_CURSOR, 0x02)
PC_FACT(uint8_t, MOUSE_SET_HANDLER, 0x0C)           // CX: the event mask, ES:DX: the handler
PC_FACT(uint8_t, MOUSE_EXCHANGE_HANDLER, 0x14)      // the same, the old ones coming back
PC_FACT(uint8_t, MOUSE_STATE_SIZE, 0x15)  // bytes in BX; 0 kept when unknown
PC_FACT(uint8_t, MOUSE_SAVE_STATE, 0x16)  // to ES:DX
PC_FACT(uint8_t, MOUSE_RESTORE_STATE, 0x17)  // from ES:DX

// I/O ports and what is written to them.
PC_FACT(uint16_t, PIC_COMMAND, 0x20)
PC_FACT(uint16_t, PIC_MASK, 0x21)
PC_FACT(uint16_t, SECOND_PIC_COMMAND, 0xA0)
PC_FACT(uint8_t, PIC_END_OF_INTERRUPT, 0x20)
PC_FACT(uint8_t, PIC_READ_REQUESTS, 0x0A)           // the next read of the port: the request register
PC_FACT(uint8_t, PIC_READ_IN_SERVICE, 0x0B)         // ... the in-service register
PC_FACT(uint16_t, PIT_CHANNEL_0, 0x40)
PC_FACT(uint16_t, PIT_CHANNEL_2, 0x42)
PC_FACT(uint16_t, PIT_COMMAND, 0x43)
PC_FACT(uint8_t, PIT_CHANNEL_2_SQUARE_WAVE, 0xB6)   // low byte, then high byte of the divisor
PC_FACT(uint16_t, KEYBOARD_DATA, 0x60)
PC_FACT(uint8_t, SCAN_CTRL, 0x1D)                   // make codes read there
PC_FACT(uint8_t, SCAN_LEFT_SHIFT, 0x2A)
PC_FACT(uint8_t, SCAN_RIGHT_SHIFT, 0x36)
PC_FACT(uint8_t, SCAN_ALT, 0x38)
PC_FACT(uint8_t, SCAN_SCROLL_LOCK, 0x46)             // Pause with Ctrl sends it too, after E0h
PC_FACT(uint8_t, KEY_RELEASED, 0x80)                // the bit of a break code
PC_FACT(uint16_t, SYSTEM_CONTROL, 0x61)
PC_FACT(uint8_t, SPEAKER_ON, 0x03)                  // timer 2's gate and the speaker's data
PC_FACT(uint8_t, KEYBOARD_ACKNOWLEDGE, 0x80)        // pulsed to take the code off port 60h
PC_FACT(uint16_t, KEYBOARD_CONTROLLER, 0x64)
PC_FACT(uint8_t, CONTROLLER_INPUT_FULL, 0x02)       // status: a command not taken yet
PC_FACT(uint8_t, CONTROLLER_DISABLE_KEYBOARD, 0xAD)
PC_FACT(uint8_t, CONTROLLER_ENABLE_KEYBOARD, 0xAE)

// The timer and the speaker: 1,193,182 Hz divided by the divisor.
PC_FACT(uint32_t, PIT_FREQUENCY, 1193182)

// The BIOS data area at 0040:0000: offsets in the segment.
PC_FACT(uint16_t, BIOS_DATA_SEGMENT, 0x0040)
PC_FACT(uint16_t, BDA_EQUIPMENT, 0x0010)         // word: installed equipment
PC_FACT(uint16_t, BDA_MEMORY_KB, 0x0013)         // word: conventional memory
PC_FACT(uint16_t, BDA_SHIFT_FLAGS, 0x0017)       // byte: shift and lock state
PC_FACT(uint16_t, BDA_KEYS_HELD, 0x0018)         // byte: left Ctrl/Alt and lock keys held
PC_FACT(uint16_t, BDA_KEYBOARD_HEAD, 0x001A)     // word: next word to read
PC_FACT(uint16_t, BDA_KEYBOARD_TAIL, 0x001C)     // word: next free slot
PC_FACT(uint16_t, BDA_KEYBOARD_BUFFER, 0x001E)   // 16 words, the default buffer
PC_FACT(uint16_t, BDA_VIDEO_MODE, 0x0049)        // byte
PC_FACT(uint16_t, BDA_COLUMNS, 0x004A)           // word
PC_FACT(uint16_t, BDA_PAGE_BYTES, 0x004C)        // word: size of one video page
PC_FACT(uint16_t, BDA_PAGE_OFFSET, 0x004E)       // word: start of the visible page
PC_FACT(uint16_t, BDA_CURSOR_POSITIONS, 0x0050)  // 8 words, row << 8 | column per page
PC_FACT(uint16_t, BDA_CURSOR_SHAPE, 0x0060)      // word: start line << 8 | end line
PC_FACT(uint16_t, BDA_ACTIVE_PAGE, 0x0062)       // byte
PC_FACT(uint16_t, BDA_CRTC_PORT, 0x0063)         // word: 3D4h colour, 3B4h monochrome
PC_FACT(uint16_t, BDA_MODE_CONTROL, 0x0065)      // byte: the adapter's mode register
PC_FACT(uint16_t, BDA_TICK_COUNT, 0x006C)        // dword: ticks since midnight
PC_FACT(uint16_t, BDA_MIDNIGHT, 0x0070)          // byte: the count passed midnight
PC_FACT(uint16_t, BDA_BREAK, 0x0071)             // byte: bit 7 set by Ctrl+Break
PC_FACT(uint16_t, BDA_KEYBOARD_START, 0x0080)    // word: buffer start offset
PC_FACT(uint16_t, BDA_KEYBOARD_END, 0x0082)      // word: buffer end offset
PC_FACT(uint16_t, BDA_ROWS_MINUS_ONE, 0x0084)    // byte: EGA and later
PC_FACT(uint16_t, BDA_CHARACTER_HEIGHT, 0x0085)  // word: scan lines per row
PC_FACT(uint16_t, BDA_EGA_CONTROL, 0x0087)       // byte
PC_FACT(uint16_t, BDA_EGA_SWITCHES, 0x0088)      // byte
PC_FACT(uint16_t, BDA_VGA_CONTROL, 0x0089)       // byte
PC_FACT(uint16_t, BDA_KEYBOARD_STATUS, 0x0096)   // byte: E0h prefix, right Ctrl/Alt, enhanced
PC_FACT(uint16_t, BDA_KEYBOARD_LEDS, 0x0097)     // byte
PC_FACT(uint8_t, KEYBOARD_STATUS_LAST_E0, 0x02)  // the bits in BDA_KEYBOARD_STATUS
PC_FACT(uint8_t, KEYBOARD_STATUS_ENHANCED, 0x10)
PC_FACT(uint16_t, EQUIPMENT_COPROCESSOR, 0x0002) // the bit in BDA_EQUIPMENT
PC_FACT(uint16_t, PRINT_SCREEN_SEGMENT, 0x0050)  // its byte 0: 1 while print screen runs

// The bits of the shift flags at BDA_SHIFT_FLAGS.
PC_FACT(uint8_t, SHIFT_RIGHT, 0x01)
PC_FACT(uint8_t, SHIFT_LEFT, 0x02)
PC_FACT(uint8_t, SHIFT_CTRL, 0x04)
PC_FACT(uint8_t, SHIFT_ALT, 0x08)
PC_FACT(uint8_t, SCROLL_LOCK_ON, 0x10)
PC_FACT(uint8_t, NUM_LOCK_ON, 0x20)
PC_FACT(uint8_t, CAPS_LOCK_ON, 0x40)
PC_FACT(uint8_t, INSERT_ON, 0x80)

// The resident kernel's figures, which the pc kernel and the simulated one
// both keep: how long a wake-up request waits, and its tones.
PC_FACT(uint8_t, KERNEL_REQUEST_TICKS, 18)           // a second
PC_FACT(uint16_t, KERNEL_LAPSE_TONE_DIVISOR, 5966)   // 200 Hz: a wake-up request lapsed
PC_FACT(uint8_t, KERNEL_LAPSE_TONE_TICKS, 3)
PC_FACT(uint16_t, KERNEL_SPOILED_TONE_DIVISOR, 1356) // 880 Hz: the swap file is lost
PC_FACT(uint8_t, KERNEL_SPOILED_TONE_TICKS, 9)
PC_FACT(uint16_t, KERNEL_SWAP_PATH_BYTES, 80)        // the swap file's path, its 0 included
