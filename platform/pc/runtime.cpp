// What the compiler expects of a C++ runtime, for a program that has no
// library: 64-bit division, the static-object hooks, and the end of last resort.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* __dso_handle = nullptr;

// Static objects live until the process ends; nothing runs their destructors.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

[[noreturn]] void abort() {
    asm volatile("movw $0x4CFF, %%ax\n\tint $0x21" ::: "eax", "memory");
    __builtin_unreachable();
}

[[noreturn]] void __cxa_pure_virtual() { abort(); }

// Unsigned 64-bit quotient and remainder. A 32-bit divisor takes two DIVs;
// a larger one leaves a quotient below 2^32, found bit by bit.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    if (divisor == 0) {
        asm volatile("divl %0" ::"r"(0u), "a"(0u), "d"(0u));  // the CPU's divide error
    }
    uint32_t divisor_high = static_cast<uint32_t>(divisor >> 32);
    uint64_t quotient = 0;
    if (divisor_high == 0) {
        uint32_t d = static_cast<uint32_t>(divisor);
        uint32_t high = static_cast<uint32_t>(dividend >> 32);
        uint32_t low = static_cast<uint32_t>(dividend);
        uint32_t quotient_high = high / d;
        uint32_t rest = high % d;
        uint32_t quotient_low = 0;
        asm("divl %4" : "=a"(quotient_low), "=d"(rest) : "a"(low), "d"(rest), "rm"(d));
        quotient = (static_cast<uint64_t>(quotient_high) << 32) | quotient_low;
        if (remainder != nullptr) *remainder = rest;
        return quotient;
    }
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1u);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= static_cast<uint64_t>(1) << bit;
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) { return __udivmoddi4(dividend, divisor, nullptr); }

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t rest = 0;
    __udivmoddi4(dividend, divisor, &rest);
    return rest;
}

// Signed: the quotient truncates toward zero, the remainder takes the
// dividend's sign.
int64_t __divmoddi4(int64_t dividend, int64_t divisor, int64_t* remainder) {
    bool negative_dividend = dividend < 0;
    bool negative_divisor = divisor < 0;
    uint64_t a = negative_dividend ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
    uint64_t b = negative_divisor ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor);
    uint64_t rest = 0;
    uint64_t quotient = __udivmoddi4(a, b, &rest);
    if (remainder != nullptr) {
        *remainder = negative_dividend ? -static_cast<int64_t>(rest) : static_cast<int64_t>(rest);
    }
    return negative_dividend != negative_divisor ? -static_cast<int64_t>(quotient) : static_cast<int64_t>(quotient);
}

int64_t __divdi3(int64_t dividend, int64_t divisor) { return __divmoddi4(dividend, divisor, nullptr); }

int64_t __moddi3(int64_t dividend, int64_t divisor) {
    int64_t rest = 0;
    __divmoddi4(dividend, divisor, &rest);
    return rest;
}

}  // extern "C"

// There is no heap; these exist only because the compiler names them next to
// destructors it never calls through a delete.
void operator delete(void*) noexcept { abort(); }
void operator delete(void*, size_t) noexcept { abort(); }
