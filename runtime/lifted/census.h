// The frame-counter census: what a lift made with KSBUILD_FPS_CENSUS=1 reports its stores to.
// `ksbuild fps-census` reads the log.
//
//   KS_FPS_CENSUS_LOG     the log's path; fps_census.txt by default
//   KS_FPS_CENSUS_CLOCK   the site, as fps_sites.txt names it, whose store ends each update of the
//                         game; without it an update is a sixtieth of a second
//
// This header holds definitions: the game's shim includes it, and nothing else may.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "lifted/context.h"

enum {
    CENSUS_SITE_SLOTS = 1 << 16,
    CENSUS_FIELD_SLOTS = 1 << 20,
    CENSUS_PROBES = 32,            // what finds no room within so many slots is not recorded
    CENSUS_LINES_PER_UPDATE = 64,  // on average; a longer log is written less often
    CENSUS_UPDATES_PER_SECOND = 60,
};

// A line of the log, in the order of its columns. A visit repeats when the site has stored to the
// same field before, and its step is the difference between the two values.
typedef struct CensusSite {
    uint64_t address;  // 0: a free slot
    long long visits;
    long long fields;
    long long repeats_in_next_update;
    long long repeats_in_same_update;
    long long repeats_later;
    long long repeats_without_change;
    long long steps;  // the repeats whose step is a finite number
    double distance;  // the sum of their sizes; the log has the mean
    double lowest_step;
    double highest_step;
} CensusSite;

// The last store of one site to one field.
typedef struct CensusField {
    uint64_t site;  // 0: a free slot
    uint64_t address;
    long long update;
    uint32_t value;
} CensusField;

static struct {
    char lock;  // guards all the rest
    const char* log_path;
    uint64_t clock_site;
    double start_seconds;
    long long updates;  // that have ended
    long long updates_in_log;
    long long site_count;
    CensusSite sites[CENSUS_SITE_SLOTS];
    CensusField fields[CENSUS_FIELD_SLOTS];
} census;

static double census_seconds(void) {
    struct timespec now;
    timespec_get(&now, TIME_UTC);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static void census_start(void) {
    const char* path = getenv("KS_FPS_CENSUS_LOG");
    const char* clock_site = getenv("KS_FPS_CENSUS_CLOCK");
    census.log_path = path && *path ? path : "fps_census.txt";
    census.clock_site = clock_site ? strtoull(clock_site, NULL, 16) : 0;
    census.start_seconds = census_seconds();
}

static uint64_t census_hash(uint64_t key) { return key * 0x9e3779b97f4a7c15ULL >> 32; }

static CensusSite* census_site_slot(uint64_t site) {
    for (int probe = 0; probe < CENSUS_PROBES; ++probe) {
        CensusSite* slot = &census.sites[(census_hash(site) + probe) % CENSUS_SITE_SLOTS];
        if (slot->address == site || slot->address == 0)
            return slot;
    }
    return NULL;
}

static CensusField* census_field_slot(uint64_t site, uint64_t field) {
    const uint64_t first = census_hash(census_hash(site) + field);
    for (int probe = 0; probe < CENSUS_PROBES; ++probe) {
        CensusField* slot = &census.fields[(first + probe) % CENSUS_FIELD_SLOTS];
        if ((slot->site == site && slot->address == field) || slot->site == 0)
            return slot;
    }
    return NULL;
}

// `size` is an integer's bytes, or 0 for a float. An integer that wraps around takes a small step.
static double census_step(uint32_t before, uint32_t after, int size) {
    if (size == 0) {
        const V128 values = {.w = {before, after}};
        return (double)values.f[1] - values.f[0];
    }
    const int unused_bits = 32 - 8 * size;
    return (int32_t)((after - before) << unused_bits) >> unused_bits;
}

static void census_count_repeat(CensusSite* site, long long updates_passed, double step) {
    site->repeats_in_same_update += updates_passed == 0;
    site->repeats_in_next_update += updates_passed == 1;
    site->repeats_later += updates_passed > 1;
    site->repeats_without_change += step == 0;
    if (!isfinite(step))
        return;
    if (site->steps == 0 || step < site->lowest_step)
        site->lowest_step = step;
    if (site->steps == 0 || step > site->highest_step)
        site->highest_step = step;
    site->distance += fabs(step);
    ++site->steps;
}

static void census_count(uint64_t site_address, uint64_t field_address, uint32_t value, int size) {
    CensusSite* site = census_site_slot(site_address);
    if (!site)
        return;
    census.site_count += site->address == 0;
    site->address = site_address;
    ++site->visits;

    CensusField* field = census_field_slot(site_address, field_address);
    if (!field)
        return;
    if (field->site == 0) {
        ++site->fields;
    } else {
        census_count_repeat(site, census.updates - field->update,
                            census_step(field->value, value, size));
    }
    *field = (CensusField){site_address, field_address, census.updates, value};
}

static void census_print(FILE* log) {
    fprintf(log, "updates %lld\n", census.updates);
    for (const CensusSite* site = census.sites; site < census.sites + CENSUS_SITE_SLOTS; ++site) {
        if (site->address == 0)
            continue;
        fprintf(log, "%llx %lld %lld %lld %lld %lld %lld %lld %.9g %.9g %.9g\n",
                (unsigned long long)site->address, site->visits, site->fields,
                site->repeats_in_next_update, site->repeats_in_same_update, site->repeats_later,
                site->repeats_without_change, site->steps,
                site->steps ? site->distance / (double)site->steps : 0.0, site->lowest_step,
                site->highest_step);
    }
}

// Through a second file, so that the end of the process never leaves half a log.
static int census_write_log(void) {
    char draft[FILENAME_MAX];
    snprintf(draft, sizeof draft, "%s.new", census.log_path);
    FILE* log = fopen(draft, "w");
    if (!log)
        return 0;
    census_print(log);
    if (fclose(log) != 0)
        return 0;
    if (rename(draft, census.log_path) == 0)
        return 1;
    // Where a rename does not replace a file, the old log goes first.
    remove(census.log_path);
    return rename(draft, census.log_path) == 0;
}

// The host ends without notice, so the log is kept up as the run goes.
static void census_end_updates(long long updates) {
    if (updates <= census.updates)
        return;
    census.updates = updates;
    if ((updates - census.updates_in_log) * CENSUS_LINES_PER_UPDATE < census.site_count)
        return;
    if (!census_write_log() && census.updates_in_log == 0)
        perror(census.log_path);
    census.updates_in_log = updates;
}

// Called before the store. The field is not read: on another path to the store its address may be
// meaningless.
void fps_census(Ctx* c, uint64_t site, uint64_t field, uint64_t value, int size) {
    (void)c;
    while (__atomic_test_and_set(&census.lock, __ATOMIC_ACQUIRE)) {
    }
    if (!census.log_path)
        census_start();
    if (census.clock_site == 0) {
        census_end_updates(
            (long long)((census_seconds() - census.start_seconds) * CENSUS_UPDATES_PER_SECOND));
    }
    census_count(site, field, (uint32_t)value, size);
    if (site == census.clock_site)
        census_end_updates(census.updates + 1);
    __atomic_clear(&census.lock, __ATOMIC_RELEASE);
}
