// Keys as the BIOS key buffer holds them, for the tests that put them there
// or expect them back: the character, then the scan code.
#pragma once

#include <stdint.h>

#include <utility>

#include "platform/dos_bios.h"
#include "platform/sim/sim_pc.h"

namespace buffer_keys {

using Key = std::pair<uint8_t, uint8_t>;

const Key ESC = {0x1B, sim_scan::ESC};
const Key ENTER = {'\r', sim_scan::ENTER};
const Key TAB = {'\t', 0x0F};
const Key BACKSPACE = {8, 0x0E};
const Key LOWER_U = {'u', sim_scan::U};
const Key UPPER_U = {'U', sim_scan::U};
const Key LOWER_X = {'x', 0x2D};
const Key F1 = {0x00, sim_scan::F1};
const Key UP = {0, SCAN_UP};
const Key DOWN = {0, SCAN_DOWN};
const Key LEFT = {0, SCAN_LEFT};
const Key PAGE_UP = {0, SCAN_PAGE_UP};
const Key PAGE_DOWN = {0, SCAN_PAGE_DOWN};
const Key HOME = {0, SCAN_HOME};
const Key END = {0, SCAN_END};
// The grey cursor keys of an enhanced keyboard: E0h in place of 0.
const Key GREY_UP = {0xE0, SCAN_UP};
const Key GREY_DOWN = {0xE0, SCAN_DOWN};

}  // namespace buffer_keys
