/* Just enough of a host to run the first function of sdklift_gen.c. A host call prints x0. */
#include <stdio.h>
#include <stdlib.h>

#include "sdklift.h"

void sdk_dispatch(Ctx* c, uint64_t address) {
    for (int i = 0; i < sdk_fn_count; i++) {
        if (sdk_fns[i].addr == address)
            return sdk_fns[i].fn(c);
    }
    guest_trap("not lifted", address);
}

void sdk_host_call(Ctx* c, int index) {
    printf("%s %lx\n", sdk_host_names[index], c->x[0]);
}

void sdk_trap_call(Ctx* c, const char* text) {
    guest_trap(text, 0);
}

void guest_trap(const char* text, uint64_t value) {
    printf("trap: %s\n", text);
    exit(0);
}

int main(void) {
    static Ctx c;
    sdk_fns[0].fn(&c);
}
