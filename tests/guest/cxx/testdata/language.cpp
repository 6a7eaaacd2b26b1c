// Exceptions, casts and static objects. Built natively, it must print the same lines.
#include <exception>

#include "platform.h"

// Without inlining, each marked function keeps a frame of its own, so a throw has real frames to
// cross.
#define APART [[gnu::noinline]]

struct Noisy {
    const char* name;
    APART ~Noisy() { printf("~%s, unwinding %d\n", name, std::uncaught_exception()); }
};

struct Error : std::exception {
    int code;
    explicit Error(int code) : code(code) {}
    // Shows when the exception object dies: it outlives the handlers that rethrow it and goes once
    // the last one is left.
    ~Error() override { printf("~Error %d\n", code); }
    const char* what() const noexcept override { return "an error"; }
};

struct Tag {
    long tag = 77;
    virtual ~Tag() = default;
};
// Error comes second, after Tag and its long, so a clause for Error or std::exception must get an
// adjusted address, not that of the whole object.
struct Tagged : Tag, Error {
    using Error::Error;
};

// Two diamonds: one shares its top, the other has two.
struct Top {
    int top = 1;
    virtual ~Top() = default;
};
struct Left : virtual Top {
    int left = 2;
};
struct Right : virtual Top {
    int right = 3;
};
struct Shared : Left, Right, Tag {};
struct One : Top {};
struct Other : Top {};
struct Twice : One, Other, Tag {};

struct Middle : Tag {};
struct Last : Middle {};

// Bases that only the class itself may convert to.
struct Hidden : private Top {
    Top* top() { return this; }
};
struct Guarded : protected Tag {};
struct Secret : Tag, private Top {};
struct Outer : private Middle {
    Tag* tag() { return this; }
};
struct Open : Left, private Right {};  // its virtual Top is public through Left

// Stays 0, but being volatile it must be read each time, so the compiler can neither treat fail as
// always throwing nor fold the sums in crowded.
volatile int zero;

APART void fail(int code) {
    if (zero == 0)
        throw Tagged(code);
}

// depth must be 0 to 2, the indices of names. The int clause does not match a Tagged, so the
// exception passes on, and descend(2) destroys first, second, third in that order.
APART void descend(int depth) {
    const char* const names[] = {"first", "second", "third"};
    const Noisy noisy{names[depth]};
    try {
        depth == 0 ? fail(1) : descend(depth - 1);
    } catch (int) {
        printf("the wrong clause\n");
    }
}

APART void by_base_class() {
    try {
        descend(2);
    } catch (const Top&) {
        printf("the wrong clause\n");
    } catch (const std::exception& error) {
        // The cast goes sideways, from the Error part to its sibling Tag, and finds 77. Unwinding
        // is 0 because entering the handler ends the flight.
        printf("%s, tag %ld, unwinding %d\n", error.what(), dynamic_cast<const Tag&>(error).tag,
               std::uncaught_exception());
    }
}

// One exception object is thrown three times: by fail, into the Tag clause, then outward with its
// code changed to 3. Leaving the Tag clause must not destroy it, since the outer handler still
// holds it.
APART void rethrowing() {
    try {
        try {
            fail(2);
        } catch (Error& error) {
            const Noisy noisy{"in the handler"};
            error.code = 3;
            try {
                throw;
            } catch (const Tag& tag) {
                printf("again, tag %ld\n", tag.tag);
            }
            try {
                // A second exception lives and dies inside the handler of the first; the throw
                // below must pick up the first again and give 3, not 4.
                fail(4);
            } catch (...) {
            }
            throw;
        }
    } catch (const Tagged& error) {
        printf("rethrown %d\n", error.code);
    }
}

APART void catching_while_unwinding() {
    struct Careful {
        // Runs while 6 is in flight. Exception 5 has to be caught inside, because one that left a
        // destructor during unwinding would call std::terminate.
        ~Careful() {
            try {
                fail(5);
            } catch (const Error& error) {
                printf("in a destructor %d\n", error.code);
            }
        }
    };
    try {
        const Careful careful;
        fail(6);
    } catch (const Error& error) {
        printf("after the destructor %d\n", error.code);
    }
}

// Clause is given explicitly and the thrown type is deduced from the argument; a value that Clause
// does not match lands in the catch-all.
template <class Clause>
APART void offer(const char* name, auto thrown, auto value_of) {
    try {
        throw thrown;
    } catch (Clause caught) {
        printf("%s: %d\n", name, value_of(caught));
    } catch (...) {
        printf("%s: no match\n", name);
    }
}

// A class clause matches only a base that is public and unambiguous: Shared gives 1 for Top, while
// Twice, with two of them, gives no match. Arithmetic types must be the same, so int 7 misses
// unsigned.
APART void matching() {
    static Right pointed;
    offer<Top&>("virtual base", Shared(), [](Top& top) { return top.top; });
    offer<Right&>("second base", Shared(), [](Right& right) { return right.right; });
    offer<Top&>("ambiguous base", Twice(), [](Top& top) { return top.top; });
    offer<Right*>("pointer", &pointed, [](Right* right) { return right->right; });
    offer<Top&>("private base", Hidden(), [](Top& top) { return top.top; });
    offer<Tag&>("protected base", Guarded(), [](Tag& tag) { return int(tag.tag); });
    offer<Top&>("private second base", Secret(), [](Top& top) { return top.top; });
    offer<Tag&>("public first base", Secret(), [](Tag& tag) { return int(tag.tag); });
    offer<Top&>("base public on one path", Open(), [](Top& top) { return top.top; });
    offer<Right&>("private base on the other", Open(), [](Right& right) { return right.right; });
    offer<int>("int", 7, [](int value) { return value; });
    offer<unsigned>("int as unsigned", 7, [](unsigned value) { return value; });
}

// A pointer clause takes what converts to its type: a base, void, more qualifiers, null.
APART void matching_pointers() {
    static Shared shared;
    static Right pointed;
    static Right* pointer = &pointed;
    static Hidden hidden;
    static Twice twice;
    offer<Top*>("pointer to a virtual base", &shared, [](Top* top) { return top->top; });
    offer<Tag*>("pointer to a later base", &shared, [](Tag* tag) { return int(tag->tag); });
    offer<const Top*>("pointer to a base, made const", &shared,
                      [](const Top* top) { return top->top; });
    offer<Top*>("pointer to a private base", &hidden, [](Top* top) { return top->top; });
    offer<Top*>("pointer to an ambiguous base", &twice, [](Top* top) { return top->top; });
    offer<const Right*>("pointer made const", &pointer[0],
                        [](const Right* right) { return right->right; });
    offer<Right*>("pointer to const", static_cast<const Right*>(&pointed),
                  [](Right* right) { return right->right; });
    offer<void*>("pointer to void", &pointed, [](void* what) { return int(what == &pointed); });
    offer<const void*>("pointer to const void", &pointed,
                       [](const void* what) { return int(what == &pointed); });
    offer<void*>("pointer to void from const", static_cast<const Right*>(&pointed),
                 [](void* what) { return int(what == &pointed); });
    offer<const Right* const*>("pointer made const on both levels", &pointer,
                               [](const Right* const* right) { return (*right)->right; });
    offer<const Right**>("pointer made const below a level that is not", &pointer,
                         [](const Right** right) { return (*right)->right; });
    offer<Right*>("null pointer constant", nullptr, [](Right* right) { return int(!right); });
    // Null has to stay null: adding the offset of Tag within Shared would make the result non-null
    // and print 0 instead of 1.
    offer<Tag*>("null pointer to a later base", static_cast<Shared*>(nullptr),
                [](Tag* tag) { return int(!tag); });
    offer<Right*>("pointer to an unrelated class", &hidden, [](Right* right) { return !right; });
}

// Its values live in the registers that calls preserve, as do those of its caller.
APART double crowded(bool throws, long seed) {
    const long a = seed + zero, b = a * 3 + zero, c = b * 5 + zero, d = c * 7 + zero;
    const double x = a + 0.5, y = b * 0.25, z = c * 0.125;
    asm volatile("" : : "m"(x), "m"(y), "m"(z));
    // The size is unknown at compile time, so no fixed stack adjustment can undo this frame. The
    // volatile pointer is read again in the return.
    void* volatile variable_frame = __builtin_alloca(5000 + zero);
    try {
        const Noisy noisy{"crowded"};
        throws ? fail(7) : (void)crowded(true, seed + 100);
    } catch (const Error&) {
        if (throws)
            throw;
    }
    return a + b + c + d + x * y * z + !variable_frame;
}

APART void through_the_host() {
    int numbers[] = {3, 1, 2, 5, 4};
    try {
        const Noisy noisy{"around qsort"};
        qsort(numbers, 5, sizeof(int), [](const void*, const void*) {
            static int calls;
            const Noisy noisy{"comparing"};
            // The second comparison throws, so the exception leaves through qsort's own frames.
            // Sorting five elements takes at least four comparisons, so this is reached.
            if (++calls == 2)
                fail(8);
            return 0;
        });
    } catch (const Error& error) {
        printf("out of qsort %d\n", error.code);
    }
}

// Fails at its first attempt.
template <int code>
int attempt() {
    static int attempts;
    if (++attempts == 1)
        fail(code);
    return printf("attempt %d\n", attempts);
}

// A throw must leave both the once control and the static's guard open for another try. Round one
// throws 9; round two completes the once and throws 10; round three initialises value; round four
// runs neither.
APART void initialising_again() {
    static pthread_once_t once;
    for (int i = 0; i < 4; ++i) {
        try {
            pthread_once(&once, [] { attempt<9>(); });
            [[maybe_unused]] static const int value = attempt<10>();
        } catch (const Error&) {
        }
    }
}

template <class To, class From>
APART void cast(const char* name, const void* whole, From* from) {
    // Hides where the pointer came from, so the compiler cannot settle the dynamic_cast itself.
    asm volatile("" : "+r"(from));
    const auto* to = reinterpret_cast<const char*>(dynamic_cast<To*>(from));
    printf("%s: %ld\n", name, to ? to - static_cast<const char*>(whole) : -1);
}

APART void casting() {
    Shared shared;
    Twice twice;
    Left left;
    Top top;
    Middle middle;
    Last last;
    cast<Last, Tag>("down too far", &middle, &middle);
    cast<Middle, Tag>("down to the middle", &last, &last);
    cast<Right, Top>("down from a virtual base", &shared, &shared);
    cast<Shared, Tag>("down from a later base", &shared, &shared);
    cast<Tag, Left>("across", &shared, &shared);
    cast<Top, Tag>("across to a virtual base", &shared, &shared);
    cast<Right, Top>("to what it is not", &left, &left);
    cast<Left, Top>("down from a root", &top, &top);
    cast<Twice, Top>("down from one of two", &twice, static_cast<Other*>(&twice));
    cast<One, Top>("across from one of two", &twice, static_cast<Other*>(&twice));
    cast<Top, Tag>("across to one of two", &twice, &twice);

    Hidden hidden;
    Secret secret;
    Outer outer;
    Open open;
    cast<Hidden, Top>("down from a private base", &hidden, hidden.top());
    cast<Top, Tag>("across to a private base", &secret, &secret);
    // Succeeds although Outer inherits Middle privately: the rule asks only that Tag be a public
    // base of Middle. The next cast fails, as Tag is not a public base of Outer.
    cast<Middle, Tag>("down to a private base", &outer, outer.tag());
    cast<Outer, Tag>("down through a private base", &outer, outer.tag());
    cast<Top, Left>("across to a base public on one path", &open, &open);
    cast<Right, Left>("across to a private base on the other", &open, &open);
}

int constructions;
long totals[thread_count];

template <int n>
APART int contended() {
    // Yielding inside the initialiser lets other threads arrive while it runs; they must wait, and
    // the counter must rise once per n. contended<40> sums 40 down to 0, so it returns 820 and
    // leaves 41 constructions.
    static const int value = (yield(), __atomic_add_fetch(&constructions, 1, __ATOMIC_SEQ_CST), n);
    if constexpr (n == 0)
        return value;
    else
        return value + contended<n - 1>();
}

APART void throw_through_cleanup(int value, long& total) {
    const struct Adds {
        long& total;
        ~Adds() { ++total; }
    } adds{total};
    throw value;
}

// Each thread writes its own slot of totals, so no lock is needed, but the bodies must be done
// before the printing. A slot ends at 820 + 2000 cleanups + index * 1999000, so 2001820 for index
// 1.
APART void on_threads() {
    on_each_thread([](int index) {
        long& total = totals[index] = contended<40>();
        for (int i = 0; i < 2000; ++i) {
            try {
                try {
                    throw_through_cleanup(index * i, total);
                } catch (...) {
                    throw;
                }
            } catch (int value) {
                total += value;
            }
        }
    });
    printf("%d constructions\n", constructions);
    for (const long total : totals)
        printf("total %ld\n", total);
}

extern "C" void nnMain() {
    by_base_class();
    rethrowing();
    catching_while_unwinding();
    matching();
    matching_pointers();
    printf("registers %f\n", crowded(false, 1));
    through_the_host();
    initialising_again();
    casting();
    on_threads();
}
