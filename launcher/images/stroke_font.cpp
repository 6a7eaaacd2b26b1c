/*
 * Maps a character to the text that describes its strokes, by a linear search through a constant
 * table. The text is handed out as it stands, for the code that walks the strokes to read. The
 * views point to string literals, so they stay valid for the whole run.
 */
#include "launcher/images/stroke_font.h"

namespace ks::launcher::images {
namespace {

struct StrokeEntry {
    char character;
    std::string_view strokes;
};

// Capitals and digits only. The match is exact, so a caller must raise lower case first, as the
// glyph letters do.
constexpr StrokeEntry stroke_font[] = {
    {'A', "0c 40 8c|28 68"},
    {'B', "06 66 89 6c 0c 00 60 83 66"},
    {'C', "83 60 20 03 09 2c 6c 89"},
    {'D', "00 0c 5c 89 83 50 00"},
    {'E', "80 00 0c 8c|06 66"},
    {'F', "80 00 0c|06 66"},
    {'G', "83 60 20 03 09 2c 6c 89 86 46"},
    {'H', "00 0c|80 8c|06 86"},
    {'I', "20 60|40 4c|2c 6c"},
    {'J', "80 89 5c 2c 09"},
    {'K', "00 0c|80 07|25 8c"},
    {'L', "00 0c 8c"},
    {'M', "0c 00 46 80 8c"},
    {'N', "0c 00 8c 80"},
    {'O', "20 60 83 89 6c 2c 09 03 20"},
    {'P', "0c 00 60 83 66 06"},
    {'Q', "20 60 83 89 6c 2c 09 03 20|5a 8c"},
    {'R', "0c 00 60 83 66 06|46 8c"},
    {'S', "83 60 20 03 26 66 89 6c 2c 09"},
    {'T', "00 80|40 4c"},
    {'U', "00 09 2c 6c 89 80"},
    {'V', "00 4c 80"},
    {'W', "00 2c 46 6c 80"},
    {'X', "00 8c|80 0c"},
    {'Y', "00 46 80|46 4c"},
    {'Z', "00 80 0c 8c"},
    {'0', "20 60 83 89 6c 2c 09 03 20|5a 33"},
    {'1', "22 50 5c"},
    {'2', "03 20 60 83 0c 8c"},
    {'3', "03 20 60 83 66 89 6c 2c 09|36 66"},
    {'4', "60 08 88|60 6c"},
    {'5', "80 10 05 65 88 6c 2c 09"},
    {'6', "70 20 03 09 2c 6c 89 86 66 26 07"},
    {'7', "00 80 3c"},
    {'8', "20 60 83 66 26 03 20|26 09 2c 6c 89 66"},
    {'9', "86 26 03 20 60 83 89 6c 1c"},
};

}  // namespace

std::string_view stroke_text(char c) {
    for (const StrokeEntry& entry : stroke_font)
        if (entry.character == c)
            return entry.strokes;
    // An empty view tells the caller that the character has no strokes, as for a space or
    // punctuation.
    return {};
}

}  // namespace ks::launcher::images
