// The system headers of the sound code: the platform layer's, then those of waveOut.
#pragma once

#include "platform/windows/win32.h"

// After the system's base types.
#include <mmsystem.h>
