// The fatal run-time error exit.
#include "services/runtime/fatal_error.h"

#include "platform/machine.h"
#include "services/console/console.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_services.h"
#include "services/runtime/number_format.h"

namespace {

// "Error -32768" fits.
constexpr uint16_t MESSAGE_BYTES = 16;
char message[MESSAGE_BYTES] = {};
uint16_t messageLength = 0;

// A second fatal error while the message is being printed (the text
// storage exhausted, say) must not try again but still end the program, and
// one raised by the exit steps after the message is out just ends it.
constexpr uint8_t NOT_REPORTING = 0;
constexpr uint8_t PRINTING = 1;
constexpr uint8_t PRINTED = 2;
uint8_t reporting = NOT_REPORTING;

struct ReportingReset {
    ~ReportingReset() { reporting = NOT_REPORTING; }
};

void Append(const char* text) {
    while (*text != 0 && messageLength < MESSAGE_BYTES) message[messageLength++] = *text++;
}

void AppendNumber(int32_t value) {
    char digits[DECIMAL_CHARS] = {};
    int16_t count = WriteDecimal(value, digits);
    for (int16_t i = 0; i < count && messageLength < MESSAGE_BYTES; ++i) message[messageLength++] = digits[i];
}

constexpr uint16_t STANDARD_OUTPUT = 1;

// The fallback when the console cannot print: through DOS to standard
// output, from a buffer of our own, so that nothing needs the text storage.
void WriteThroughDos() {
    static const char newLine[2] = {'\r', '\n'};
    const char* pieces[3] = {newLine, message, newLine};
    uint16_t lengths[3] = {2, messageLength, 2};
    for (int16_t i = 0; i < 3; ++i) {
        MachineRegisters regs{.bx = STANDARD_OUTPUT, .cx = lengths[i]};
        SetDsDx(regs, pieces[i], lengths[i]);
        DosCall(DOS_WRITE_FILE, regs);
    }
}

}  // namespace

// The message is put together in a plain buffer before any text is made,
// so it is ready for the fallback if making the text is what fails.
void FatalError(int16_t number) {
    if (reporting != NOT_REPORTING) {
        if (reporting == PRINTING) WriteThroughDos();
        reporting = PRINTED;
        TerminateProgram(FAILURE_EXIT_CODE);
    }
    ReportingReset resetWhenUnwound;
    reporting = PRINTING;
    messageLength = 0;
    Append("Error ");
    AppendNumber(number);
    // A pending Ctrl+Break would end the program inside PrintText without
    // the message; the program ends in a moment anyway.
    breakRequested = 0;
    console.attribute = 0x07;
    EndLine();
    PrintText(Text(reinterpret_cast<const uint8_t*>(message), messageLength));
    reporting = PRINTED;
    TerminateProgram(FAILURE_EXIT_CODE);
}
