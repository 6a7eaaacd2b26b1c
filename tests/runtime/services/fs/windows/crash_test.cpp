// Killed and failed through the system's debugging interface.
#include "tests/runtime/services/fs/crash_cases.h"
