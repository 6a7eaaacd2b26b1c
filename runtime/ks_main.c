// The program kestrel-game. All of the host is in the library beside it.

int host_main(int argc, char** argv);

int main(int argc, char** argv) { return host_main(argc, argv); }

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The guest's image lies at fixed addresses in the gap between the address sanitizer's shadows,
// which the sanitizer would otherwise keep unusable.
const char* __asan_default_options(void) { return "protect_shadow_gap=0"; }
#endif
#endif
