int printf(const char* format, ...);

// Volatile, so that the text is read from the image, where the tests' patches change it.
volatile char greeting[] = "greeting: abcd";

void nnMain(void) { printf("%s\n", (const char*)greeting); }
