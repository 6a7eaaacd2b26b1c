// Small bells, all tuned to one pentatonic scale so that whatever rings together agrees.
#include <numbers>
#include <vector>

#include "sample/game/assets/assets.h"
#include "sample/game/romfs.h"

namespace afterglow {
namespace {

constexpr float middle_c = 261.63f;

struct Tune {
    std::vector<int> notes;  // semitones from middle C
    float spacing;           // seconds between notes
    float decay;             // seconds in which a note falls to a third
    float brightness;        // of the overtones
    float volume;
};

// In the order of sound_names.
const Tune tunes[] = {
    {{0, 7, 12, 16}, 0.07f, 0.20f, 0.8f, 0.20f},
    {{7, 12}, 0.04f, 0.06f, 0.6f, 0.22f},
    {{-5}, 0, 0.03f, 0.5f, 0.18f},
    {{-12}, 0, 0.08f, 1.6f, 0.36f},
    {{19}, 0, 0.04f, 3.0f, 0.16f},
    {{7}, 0, 0.16f, 1.1f, 0.26f},
    {{12, 16, 19, 24}, 0.045f, 0.10f, 0.7f, 0.17f},
    {{-3, -8, -15}, 0.13f, 0.22f, 1.3f, 0.26f},
    {{0, 4, 7, 12, 16, 19, 24}, 0.08f, 0.28f, 0.9f, 0.16f},
};
static_assert(std::size(tunes) == std::size(sound_names));

constexpr float attack = 0.003f, decays_until_silent = 7;
constexpr float echo_delay = 0.17f, echo_strength = 0.22f, echoes = 3;

// One sine bends another's phase, less and less as the note dies away.
float ring(const Tune& tune, int note, float time) {
    if (time < 0)
        return 0;
    const float phase = 2 * std::numbers::pi_v<float> * middle_c * std::exp2(note / 12.f) * time;
    const float fade = std::exp(-time / tune.decay);
    return saturate(time / attack) * fade *
           std::sin(phase + tune.brightness * fade * fade * std::sin(3 * phase));
}

}  // namespace

ks::Bytes synthesize_sound(std::size_t index) {
    const Tune& tune = tunes[index];
    const float seconds =
        tune.spacing * tune.notes.size() + tune.decay * decays_until_silent + echo_delay * echoes;
    const std::size_t delay = echo_delay * sample_rate;

    std::vector<float> wave(seconds * sample_rate);
    ks::Bytes file;
    for (std::size_t at = 0; at < wave.size(); ++at) {
        for (std::size_t note = 0; note < tune.notes.size(); ++note)
            wave[at] += ring(tune, tune.notes[note], float(at) / sample_rate - note * tune.spacing);
        if (at >= delay)
            wave[at] += wave[at - delay] * echo_strength;
        ks::append_record(file, std::int16_t(wave[at] * tune.volume * INT16_MAX));
    }
    return file;
}

}  // namespace afterglow
