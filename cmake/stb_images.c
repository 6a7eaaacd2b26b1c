// The code of stb's image reader and writer, which the launcher's Windows build compiles itself.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
// File names in UTF-8, as the launcher keeps them, rather than in the system's code page.
#define STBI_WINDOWS_UTF8
#define STBIW_WINDOWS_UTF8
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
