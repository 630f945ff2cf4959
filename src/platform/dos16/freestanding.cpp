// The C library functions of the DOS build: the string functions the stub's
// sources call, and the memcpy and memset that clang emits calls to even when
// freestanding. All work on near memory (DS = ES = the program's segment).

#include <string.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    // The loop must not be recognised as memcpy itself.
    asm volatile("cld; rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    asm volatile("cld; rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return destination;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

int strcmp(const char* left, const char* right) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(left);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(right);
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

}  // extern "C"
