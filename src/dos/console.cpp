/*
 * Text of both pointer kinds is walked up to its NUL and sent byte by byte through printCharacter,
 * while numbers are first turned into digits in a stack buffer.
 */
#include "dos/console.h"

#include "dos/int21.h"
#include "dos/messages.h"

void printCharacter(uint8_t character) {
    dos::displayCharacter(character);
}

void printString(const char* text) {
    for (; *text != '\0'; ++text) printCharacter(static_cast<uint8_t>(*text));
}

void printString(dos::FarPtr<const uint8_t> text) {
    for (; *text != 0; ++text) printCharacter(*text);
}

void printLine(const char* text) {
    printString(text);
    printString(MSG_LINE_END);
}

void printLine(dos::FarPtr<const uint8_t> text) {
    printString(text);
    printString(MSG_LINE_END);
}

// Divides by ten by bitwise long division: no 32-bit division instruction
// exists on the 8086, and this needs none.
static uint8_t divideByTen(uint32_t& value) {
    uint8_t remainder = 0;
    for (int step = 0; step < 32; ++step) {
        // The top bit of value moves into remainder as quotient bits enter from below. Since
        // remainder stays under 10, doubling gives at most 19, so one subtraction is enough.
        remainder = static_cast<uint8_t>((remainder << 1) | (value >> 31));
        value <<= 1;
        if (remainder >= 10) {
            remainder = static_cast<uint8_t>(remainder - 10);
            value |= 1;
        }
    }
    return remainder;
}

void formatDecimal(uint32_t value, char* buffer) {
    char* end = buffer;
    // The body runs before the test, so zero still yields "0".
    do {
        *end++ = static_cast<char>('0' + divideByTen(value));
    } while (value != 0);
    *end = '\0';
    // Digits come out lowest first: 120 stands as "021" until this swap. The first --end steps
    // back from the NUL.
    for (char* front = buffer; front < --end; ++front) {
        const char swapped = *front;
        *front = *end;
        *end = swapped;
    }
}

void printNumber(uint32_t value) {
    char digits[DECIMAL_BUFFER_SIZE];
    formatDecimal(value, digits);
    printString(digits);
}
