// The platform's movie library (movie::). On the console an Extractor hands out compressed samples
// and a Decoder decodes them. Here the Extractor decodes as well, with FFmpeg, and hands out tokens
// for the results; the Decoder only redeems them.
#pragma once

#include <string_view>

namespace ks::movie {

struct Hooks {
    // Called with "movie" for each new Extractor, which recorded input can wait for.
    void (*hid_seq_note_name)(std::string_view name) = [](std::string_view) {};
};

// Registers a library whose objects can be made, but whose every method fails.
void movie_placeholder_install();

// Registers the real one in its place, unless KS_MOVIE is 0.
void movie_install(const Hooks& hooks = {});

}  // namespace ks::movie
