// Stands in for the C library's <stdlib.h>: what lifted code and the game library call.
#pragma once

#include <stddef.h>

__attribute__((noreturn)) void abort(void);
char* getenv(const char* name);
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void free(void* memory);
