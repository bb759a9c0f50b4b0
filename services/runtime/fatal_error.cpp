// The fatal run-time error exit.
#include "services/runtime/fatal_error.h"

#include "services/runtime/number_format.h"
#include "services/runtime/program_end.h"

namespace {

// "\r\nError -32768\r\n" at the most: the line ends are for the fallback
// through DOS, the console's line lies between them. The number follows the
// words, which stay.
constexpr uint16_t LINE_END_BYTES = 2;
constexpr uint16_t NUMBER_AT = 8;
char message[16] = "\r\nError ";
uint16_t messageLength = 0;

// A second fatal error while the message is being printed (the text
// storage exhausted, say) must not try again but still end the program, and
// one raised by the end steps after the message is out just ends it.
constexpr uint8_t NOT_REPORTING = 0;
constexpr uint8_t PRINTING = 1;
constexpr uint8_t PRINTED = 2;
uint8_t reporting = NOT_REPORTING;

struct ReportingReset {
    ~ReportingReset() { reporting = NOT_REPORTING; }
};

}  // namespace

// The message is put together in a plain buffer before any text is made,
// so it is ready for the fallback if making the text is what fails.
void FatalError(int16_t number) {
    if (reporting != NOT_REPORTING) {
        if (reporting == PRINTING) WriteFatalErrorThroughDos(message, messageLength);
        reporting = PRINTED;
        TerminateProgram(FAILURE_EXIT_CODE);
    }
    ReportingReset resetWhenUnwound;
    reporting = PRINTING;
    uint16_t end = static_cast<uint16_t>(NUMBER_AT + WriteDecimal(number, message + NUMBER_AT));
    message[end] = '\r';
    message[end + 1] = '\n';
    messageLength = static_cast<uint16_t>(end + LINE_END_BYTES);
    PrintFatalErrorLine(message + LINE_END_BYTES, static_cast<uint16_t>(messageLength - 2 * LINE_END_BYTES));
    reporting = PRINTED;
    TerminateProgram(FAILURE_EXIT_CODE);
}
