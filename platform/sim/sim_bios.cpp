// The BIOS data area of the simulated PC and the services that only read it.
#include "platform/sim/sim_bios.h"

#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_timer.h"
#include "platform/sim/sim_video.h"

namespace sim {

uint16_t Bda(uint16_t offset) { return Word(BIOS_DATA_SEGMENT, offset); }
uint8_t BdaByte(uint16_t offset) { return Byte(BIOS_DATA_SEGMENT, offset); }
void SetBda(uint16_t offset, uint16_t value) { SetWord(BIOS_DATA_SEGMENT, offset, value); }
void SetBdaByte(uint16_t offset, uint8_t value) { SetByte(BIOS_DATA_SEGMENT, offset, value); }

void ResetBios() {
    ResetClock();
    ResetKeyboard();
    SetBda(BDA_EQUIPMENT, 0x0026);
    SetBda(BDA_MEMORY_KB, 640);
    SetBdaByte(BDA_SHIFT_FLAGS, 0);
    SetBdaByte(BDA_KEYS_HELD, 0);
    SetBda(BDA_KEYBOARD_HEAD, BDA_KEYBOARD_BUFFER);
    SetBda(BDA_KEYBOARD_TAIL, BDA_KEYBOARD_BUFFER);
    SetBda(BDA_KEYBOARD_START, BDA_KEYBOARD_BUFFER);
    SetBda(BDA_KEYBOARD_END, BDA_KEYBOARD_BUFFER + 32);
    SetBdaByte(BDA_KEYBOARD_STATUS, keyboard.enhanced ? 0x10 : 0x00);
    SetBdaByte(BDA_KEYBOARD_LEDS, 0);
    SetBdaByte(BDA_EGA_CONTROL, 0x60);
    SetBdaByte(BDA_EGA_SWITCHES, 0x09);
    SetBdaByte(BDA_VGA_CONTROL, 0x11);
    WriteBdaTicks();
    SetVideoModeInternal(3, true);
    // "Minimal" BIOS identity bytes.
    SetByte(0xF000, 0xFFFE, 0xFC);
}

void BiosEquipment(MachineRegisters& regs) { regs.ax = Bda(BDA_EQUIPMENT); }
void BiosMemorySize(MachineRegisters& regs) { regs.ax = Bda(BDA_MEMORY_KB); }

}  // namespace sim
