// Recursive direct calls, some of which a throw from deep inside leaves, as recursive_calls.h has
// them: prints each result.
#include <stdio.h>

#include "recursive_calls.h"

extern "C" void nnMain() {
    constexpr struct {
        int64_t n, throw_at, seed;
    } cases[] = {{1, -1, 3}, {20, -1, 5}, {20, 2, 7}, {24, 17, 11}, {24, 23, 13}};
    for (const auto& c : cases)
        printf("%lld %lld: %lld\n", (long long)c.n, (long long)c.throw_at,
               (long long)ks_catch(c.n, c.throw_at, c.seed));
}
