// The drivers and the validation layer keep memory to the end, and are unloaded before the leak
// check could name them.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
