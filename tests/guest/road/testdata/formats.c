// Built for the console and for this system: both must print the same.
int printf(const char* format, ...);

void nnMain(void) {
    int count = 0;
    printf("%d %5d %-5d| %+i %05d %.3d %hhd %hu %lld %zx %#o %X%%\n", -1, 2, 3, 4, -5, 6, 0x1FF, -1,
           -(1LL << 40), (unsigned long)-1, 8, 0xBEEF);
    printf("%f %10.2e %g %a %Lf %G %.0f %f %f %f\n", 1.5, 12345.678, 1e-5, 0.5, 2.25L, 1e20, 2.5,
           3.0, 4.0, 5.0);
    printf("%s %8s %-8.2s| %c%3c %ls %*d %*d| %.*f%n\n", "a", "b", "cde", 'f', 'g', L"wide", 4, 1,
           -4, 2, -1, 0.25, &count);
    printf("in two ");
    printf("parts: %600d\n", count);
    printf("plain\n");
}
