// Stands in for the C library's <stdio.h>: what lifted code and the game library call.
#pragma once

#include <stddef.h>

int printf(const char* __restrict format, ...);
int snprintf(char* __restrict buffer, size_t size, const char* __restrict format, ...);
