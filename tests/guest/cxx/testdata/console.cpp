// Exceptions among what only the console has: its fibers and its C++ library. Ends with one that
// nobody catches.
#include <nn/os.h>
#include <stdio.h>
#include <stdlib.h>

#include <exception>

// As the console's library declares them.
namespace std {

// The destructors are only declared, so the type information comes from the console's library and
// the handlers below match the very types it throws.
struct logic_error : exception {
    ~logic_error() override;
};
struct length_error : logic_error {
    ~length_error() override;
};

namespace __1 {

template <bool>
struct __vector_base_common {
    [[noreturn]] void __throw_length_error() const;
    [[noreturn]] void __throw_out_of_range() const;
};

// The members stand in for the library's layout. The handler reads value and category out of an
// object that the library made, so their order and sizes must agree with it.
struct ios_base {
    struct failure : exception {
        ~failure() override;
        const char* text;
        int value;
        struct Category {
            virtual ~Category();
            virtual const char* name() const;
        }* category;
    };
    void clear(unsigned state);

    // Only the position of exceptions matters, nine words in. The rest is there to give the object
    // its size and to be zero.
    unsigned before[9], exceptions, after[24];
};

void __call_once(volatile unsigned long& flag, void* argument, void (*function)(void*));

}  // namespace __1
}  // namespace std

namespace {

using namespace nn::os;

// Volatile, so the compiler cannot conclude that fail never returns and drop the code after its
// calls.
volatile bool always = true;
const std::__1::__vector_base_common<true> vector;

[[gnu::noinline]] void fail(int value) {
    if (always)
        throw value;
}

void library_errors() {
    try {
        vector.__throw_length_error();
    } catch (const std::length_error& error) {
        printf("too long: %s\n", error.what());
    }
    try {
        // A zeroed stream has no buffer, so clear(0) sets the bad bit, which is 1. That bit is in
        // exceptions, and the call throws.
        std::__1::ios_base stream{.exceptions = 1};
        stream.clear(0);
    } catch (const std::__1::ios_base::failure& error) {
        printf("%s (%s %d)\n", error.what(), error.category->name(), error.value);
    }
}

void calling_once() {
    static unsigned long flag;
    int calls = 0;
    for (int i = 0; i < 3; ++i) {
        try {
            // The first call throws and must leave the flag unset, the second runs to its end, and
            // the third is skipped: 2 in all.
            std::__1::__call_once(flag, &calls, [](void* calls) {
                if (++*static_cast<int*>(calls) == 1)
                    fail(0);
            });
        } catch (int) {
        }
    }
    printf("call_once ran %d times\n", calls);
}

struct Fiber {
    FiberType fiber;
    alignas(16) char stack[0x4000];
} fibers[2];

// Is suspended once inside a try block and once inside a handler.
FiberType* juggle(void* argument) {
    try {
        try {
            SwitchToFiber(nullptr);
            fail(static_cast<Fiber*>(argument) - fibers);
        } catch (...) {
            // Other fibers and the main program throw while this one waits here, so the rethrow
            // must find this fiber's own exception and not the latest one.
            SwitchToFiber(nullptr);
            throw;
        }
    } catch (int value) {
        printf("fiber %d caught %d\n", int(static_cast<Fiber*>(argument) - fibers), value);
    }
    return nullptr;
}

void start(Fiber& fiber) {
    // Returns when the fiber first suspends itself, inside its inner try block and before it has
    // thrown.
    InitializeFiber(&fiber.fiber, juggle, &fiber, fiber.stack, sizeof fiber.stack, 0);
    SwitchToFiber(&fiber.fiber);
}

void continue_fibers(void*) {
    for (Fiber& fiber : fibers)
        SwitchToFiber(&fiber.fiber);
}

void on_a_thread(void (*function)(void*)) {
    // Thread and stack are shared by all calls, so one must be over before the next. Callers also
    // count on the function having finished on return.
    static ThreadType thread;
    alignas(16) static char stack[0x4000];
    CreateThread(&thread, function, nullptr, stack, sizeof stack, DefaultThreadPriority);
    StartThread(&thread);
    DestroyThread(&thread);
}

void across_fibers() {
    try {
        start(fibers[0]);
        SwitchToFiber(&fibers[0].fiber);
        FinalizeFiber(&fibers[0].fiber);  // in the middle of its handler
        start(fibers[0]);
        start(fibers[1]);
        // Each fiber now throws its own number and stops in its handler. The main program then
        // throws 2, and from inside that handler another thread resumes both fibers, after which
        // the value must still be 2.
        continue_fibers(nullptr);
        fail(2);
    } catch (int value) {
        on_a_thread(continue_fibers);
        printf("main caught %d\n", value);
    }
}

void fail_while_sorting() {
    static int numbers[1000];
    // The first comparison throws, so the exception has to pass through the library's qsort.
    qsort(numbers, 1000, sizeof(int), [](const void*, const void*) { return fail(0), 0; });
}

// A thread's host stack holds less than 270 bytes for each of these throws, and exceptions that
// were never freed would lie ever further apart.
void throw_often(void*) {
    const char *early = nullptr, *last = nullptr;
    for (int i = 0; i < 1'000'000; ++i) {
        try {
            i % 2 ? fail(i) : fail_while_sorting();
        } catch (const int& value) {
            (i < 100 ? early : last) = reinterpret_cast<const char*>(&value);
        }
    }
    // Compares the places of exceptions 99 and 999999, both thrown by a direct fail(i). Anything
    // left behind by each of the throws between them would add up to far more than 0x10000 bytes.
    printf("a million throws in %s memory\n",
           __builtin_labs(last - early) < 0x10000 ? "constant" : "growing");
}

}  // namespace

extern "C" void nnMain() {
    library_errors();
    calling_once();
    across_fibers();
    on_a_thread(throw_often);

    // No handler exists for the throw below, so the search for one must end the program before any
    // frame is unwound, and this destructor must not run.
    const struct Last {
        ~Last() { printf("a cleanup ran without a handler\n"); }
    } last;
    vector.__throw_out_of_range();
}
