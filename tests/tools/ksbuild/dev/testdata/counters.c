// One second of a game that updates RATE times in it, with a counter of each class of the census.
struct Counters {
    int frames, beats, doubled;
    float seconds;
    int clock;
} counters;

// Read at run time, so that every rate gives the same code at the same addresses.
volatile int rate = RATE;

#define STEP __attribute__((noinline)) void

STEP count_frame(struct Counters* c) { c->frames += 1; }
STEP count_beat(struct Counters* c) { c->beats += 1; }
STEP add_doubled(struct Counters* c, int step) { c->doubled += step; }
STEP add_time(struct Counters* c, float step) { c->seconds += step; }
STEP end_update(struct Counters* c) { c->clock += 1; }

void nnMain(void) {
    for (int update = 0; update < rate; ++update) {
        count_frame(&counters);
        if (update < 60)
            count_beat(&counters);
        add_doubled(&counters, rate / 60);
        add_time(&counters, 1.0f / rate);
        end_update(&counters);
    }
}
