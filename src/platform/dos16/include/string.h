#pragma once
// The few C string functions the stub uses, for the freestanding DOS build
// (src/platform/dos16/freestanding.cpp). Only that build puts this folder on
// its include path.

#include <stddef.h>

extern "C" {
void* memcpy(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
size_t strlen(const char* text);
int strcmp(const char* left, const char* right);
}
