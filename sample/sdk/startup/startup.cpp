// What runs before a program's own code, and the little that compiled C++ expects to find.
#include <nn/init.h>

extern "C" {

// Set by the linker script.
[[gnu::visibility("hidden")]] extern const char __tdata_start[], __tdata_end[], __tbss_end[],
    __tls_alignment_end[];

// Hands the image of the thread-local data to the platform, which copies it for every thread.
int __nnmusl_init_dso(const void* alignment_start, const void*, const void* data_start,
                      const void* data_end, const void* alignment_end, const void*, const void*,
                      const void* zeroes_end);

void _init() {
    __nnmusl_init_dso(__tdata_start, nullptr, __tdata_start, __tdata_end, __tls_alignment_end,
                      nullptr, nullptr, __tbss_end);
}

[[gnu::weak]] void nninitStartup() {}

// Also gives every program the relocation table that a module must have.
[[gnu::visibility("hidden")]] void* __dso_handle = &__dso_handle;

// The process ends when nnMain returns, so destructors need not be remembered.
[[gnu::weak]] int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

[[gnu::weak]] int __cxa_thread_atexit(void (*)(void*), void*, void*) { return 0; }

}  // extern "C"

// A module has these sections even when a program puts nothing into them.
asm(R"(
    .pushsection .init_array, "aw", @init_array
    .section .tdata, "awT", @progbits
    .section .tbss, "awT", @nobits
    .popsection
)");
