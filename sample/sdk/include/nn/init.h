// The two functions through which the platform starts a program. Usable from C.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Runs before the static constructors. The start-up code has an empty one to fall back on.
void nninitStartup(void);

// The program itself; it ends when this returns.
void nnMain(void);

#ifdef __cplusplus
}
#endif
