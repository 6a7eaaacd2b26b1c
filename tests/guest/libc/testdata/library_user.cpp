// Uses the C library and the small services as compiled code does: real va_lists, real symbols.
#include <nn/account.h>
#include <nn/fs.h>
#include <nn/oe.h>
#include <nn/os.h>
#include <nn/time.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
void longjmp(void* buffer, int value);
// Calls function(buffer, argument) after setjmp and returns `argument`, whether the function
// returns or jumps back. The value given to longjmp only picks the branch.
int run_protected(void* buffer, void (*function)(void*, int), int argument);
void nnosInitializeEvent(nn::os::EventType* event, bool signalled, int clear_mode);
void nnosSignalEvent(nn::os::EventType* event);
void nnosWaitEvent(nn::os::EventType* event);
long nnosGetSystemTickFrequency();
}

// The one shape of setjmp that the host runs. Returns x21, which a jump must bring back.
asm(R"(
    .text
    .globl run_protected
    .type run_protected, %function
run_protected:
    .cfi_startproc
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    str x21, [sp, #32]
    mov x19, x0
    mov x20, x1
    mov x21, x2
    bl setjmp
    cbnz w0, 1f
    mov x0, x19
    mov x1, x21
    blr x20
1:  mov x0, x21
    ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .cfi_endproc
    .size run_protected, . - run_protected
)");

namespace {

void print_twice(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char first[128], second[128];
    vsnprintf(first, sizeof first, format, arguments);
    vsprintf(second, format, arguments);
    va_end(arguments);
    // When the two texts differ, the second is printed in full, so the failed test shows what went
    // wrong.
    printf("%s %s\n", first, strcmp(first, second) == 0 ? "twice" : second);
}

void jump_if_odd(void* buffer, int number) {
    // Spoils the register in which run_protected keeps its argument. On a normal return the
    // compiler's own code restores it, because it is named as clobbered; after longjmp only the
    // jump can, and without that the result for 3 would be 0.
    asm volatile("mov x21, #0" ::: "x21");
    if (number % 2 != 0)
        longjmp(buffer, 5);
    printf("returned from %d\n", number);
}

void read_a_file() {
    size_t cache_size = 0;
    // The size has to be asked for first, since the mount works in a buffer that the caller
    // provides.
    nn::fs::QueryMountRomCacheSize(&cache_size);
    nn::fs::MountRom("rom", malloc(cache_size), cache_size);
    FILE* const file = fopen("rom:/scores.txt", "rb");
    char text[32] = {};
    // One byte less than the array, so that the text stays terminated.
    const size_t size = fread(text, 1, sizeof text - 1, file);
    char* const copy = strdup(text);
    printf("%zu bytes: %s, closed %d %d\n", size, copy, fclose(file), fclose(stdin));
    free(copy);
}

void ask_the_services() {
    const nn::settings::LanguageCode language = nn::oe::GetDesiredLanguage();
    printf("%s %d\n", language.string, language == nn::settings::Language_German);

    nn::time::CalendarTime time;
    nn::time::CalendarAdditionalInfo info;
    // This is 22:13:20 UTC on 14 November 2023, which is already 9:13 on the 15th in Sydney, at
    // +11.
    nn::time::ToCalendarTime(&time, &info, {1'700'000'000});
    printf("%d-%d-%d %d:%d %s\n", time.year, time.month, time.day, time.hour, time.minute,
           info.zone_name);

    nn::account::Nickname nickname;
    nn::account::GetNickname(&nickname, {});
    nn::os::EventType event;
    nnosInitializeEvent(&event, false, 0);
    // Signalled before the wait, as this one thread does both and would otherwise block for good.
    nnosSignalEvent(&event);
    nnosWaitEvent(&event);
    printf("%s %ld\n", nickname.name, nnosGetSystemTickFrequency());
}

}  // namespace

extern "C" void nnMain() {
    // The format and seven integers fill x0 to x7, and seven doubles and 8.5L fill v0 to v7. The
    // 8, 9, 10.5L and 11.5 are therefore read from the stack, so both register areas and the
    // overflow area are used.
    print_twice("%d%d%d%d%d%d%d%d %g%g%g%g%g%g%g %Lg %d %Lg %g", 1, 2, 3, 4, 5, 6, 7, 8, 1., 2., 3.,
                4., 5., 6., 7., 8.5L, 9, 10.5L, 11.5);
    unsigned long buffer[32];
    printf("%d\n", run_protected(buffer, jump_if_odd, 2));
    printf("%d\n", run_protected(buffer, jump_if_odd, 3));
    read_a_file();
    ask_the_services();
}
