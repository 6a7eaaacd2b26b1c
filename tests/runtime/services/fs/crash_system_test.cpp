// Killed and failed through ptrace, which the sanitizer builds cannot share.
#include "crash_cases.h"
