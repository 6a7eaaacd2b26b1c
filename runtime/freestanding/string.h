// Stands in for the C library's <string.h>: what lifted code and the game library call.
#pragma once

#include <stddef.h>

void* memcpy(void* __restrict to, const void* __restrict from, size_t size);
void* memmove(void* to, const void* from, size_t size);
void* memset(void* to, int byte, size_t size);
int memcmp(const void* a, const void* b, size_t size);
int strcmp(const char* a, const char* b);
size_t strlen(const char* text);
