// The system headers of the sound code, with the little they are asked to leave out.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// After the system's base types.
#include <mmsystem.h>
