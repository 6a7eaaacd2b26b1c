// The way into NVN: a program imports this one function and asks it for all the others.
#pragma once

struct NVNdevice;

using NVNprocedure = void (*)();

extern "C" NVNprocedure nvnBootstrapLoader(const char* name);
