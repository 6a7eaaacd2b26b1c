/*
 * Keeps up to four outputs behind one mutex and runs a feeder thread that polls them, signals the
 * game's events and ends each second's statistics. Calls from the game look up an entry by guest
 * address, take the lock and pass the work to its Output. Slow or outward steps, such as opening
 * and destroying devices, the feeder's signals and the console output, are kept outside the lock.
 * A closed output stays in its entry, so its totals can still be reported and its released buffers
 * collected until the entry is reused.
 */
#include "services/audio/outputs.h"

#include <algorithm>

#include "core/exit.h"
#include "os/objects.h"
#include "os/threads.h"

namespace ks::audio {
namespace {

using namespace std::chrono_literals;
using core::buffered_printf;
using platform::Clock;

// The longest sleep between polls. Buffers timed by the clock have no device to wake the feeder,
// so this bounds how late they come back.
constexpr auto feeder_period = 2ms;
constexpr auto report_patience = 100ms;
constexpr unsigned seconds_between_lines = 10;

const char* thread_name() {
    const char* name = os::os_thread_name_by_tid(platform::current_thread_id());
    return name ? name : "?";
}

// A sample rate of 0 and any channel count other than six fall back to the defaults of Format. Six
// channels do so too unless the settings allow them.
Format granted(Format asked, const Settings& settings) {
    Format format;
    if (asked.sample_rate != 0)
        format.sample_rate = asked.sample_rate;
    if (asked.channels == surround_channels && settings.six_channels)
        format.channels = surround_channels;
    return format;
}

void signal_if_given(GuestAddress event) {
    if (event != 0)
        os::os_object_signal(event);
}

}  // namespace

// The thread starts last because feed uses the event, the mutex and the entries at once.
Outputs::Outputs(const Settings& settings, DeviceOpener open_device)
    : settings_(settings), open_device_(std::move(open_device)), recordings_(settings) {
    device_progress_.reset(false, os::ClearMode::automatic);
    Result<platform::Thread> feeder = platform::Thread::start(
        {.name = "audio feeder", .priority = platform::Priority::highest}, [this] { feed(); });
    if (!feeder)
        core::exit_printf(core::exit_startup_failed, "nn::audio: no feeder thread: %s\n",
                          feeder.error());
    feeder_ = *std::move(feeder);
}

// The feeder sees this when its present pass ends or its wait of at most 2 ms runs out.
Outputs::~Outputs() { ending_ = true; }

// Also finds closed outputs. The check of the output matters for address 0, which unused entries
// hold.
Outputs::Entry* Outputs::find(GuestAddress out) {
    const auto found = std::ranges::find(entries_, out, &Entry::address);
    return found != entries_.end() && found->output ? &*found : nullptr;
}

Outputs::Entry* Outputs::find_or_complain(GuestAddress out, const char* function) {
    Entry* const entry = find(out);
    if (!entry)
        buffered_printf("nn::audio: %s on an AudioOut that was never opened\n", function);
    return entry;
}

// An address keeps its own entry, so no two entries share one and its totals can go on. Otherwise
// unused entries go first and closed ones after them, which keeps the totals of closed outputs for
// the report as long as possible.
Outputs::Entry* Outputs::entry_to_open(GuestAddress out) {
    if (Entry* const own = find(out)) {
        if (own->output->is_open())
            buffered_printf(
                "nn::audio: OpenDefaultAudioOut on an AudioOut that is already open; "
                "it is reopened\n");
        return own;
    }
    for (Entry& entry : entries_) {
        if (!entry.output)
            return &entry;
    }
    for (Entry& entry : entries_) {
        if (!entry.output->is_open())
            return &entry;
    }
    buffered_printf(
        "nn::audio: OpenDefaultAudioOut: more than %d AudioOuts open at once; refused\n",
        most_outputs);
    return nullptr;
}

bool Outputs::open(GuestAddress out, GuestAddress event, Format asked, GuestAddress caller) {
    // Opening and closing a device take their time, which the other outputs must not wait for.
    const Format format = granted(asked, settings_);
    // Declared before the lock and so destroyed after it is released, also when the opening is
    // refused below.
    std::unique_ptr<Device> device, replaced;
    // The callback only signals the event and takes no lock, so a device thread cannot be held up
    // by the mutex.
    if (!settings_.mute)
        device = open_device_(format.sample_rate, [this] { device_progress_.signal(); });

    const std::scoped_lock lock(mutex_);
    Entry* const entry = entry_to_open(out);
    if (!entry)
        return false;
    buffered_printf(
        "nn::audio: OpenDefaultAudioOut [%d] (from guest %llx, thread \"%s\"): game "
        "asks %u Hz, %u channels -> %d Hz, %d channels, 16-bit, %s\n",
        index_of(*entry), caller, thread_name(), asked.sample_rate, asked.channels,
        format.sample_rate, format.channels, device ? device->description() : "no host device");

    Statistics earlier;
    // Totals carry over only for the same AudioOut; one that takes over another's closed entry
    // starts from zero.
    if (entry->output && entry->address == out) {
        // Closing comes before reading the totals because it releases what is left: with 10
        // appended and 7 released, the new opening goes on from 10 and 10.
        replaced = entry->output->close();
        earlier = entry->output->statistics();
    }
    entry->address = out;
    entry->event = event;
    entry->told_of_append = entry->told_of_take = false;
    entry->output.emplace(index_of(*entry), format, std::move(device), settings_, recordings_);
    entry->output->continue_totals(earlier);
    if (event != 0)
        os::os_object_reset(event, os::ClearMode::automatic);
    return true;
}

void Outputs::start(GuestAddress out) {
    const std::scoped_lock lock(mutex_);
    if (Entry* const entry = find(out)) {
        entry->output->start(Clock::now());
        buffered_printf("nn::audio: StartAudioOut [%d] (%llu buffers queued)\n", index_of(*entry),
                        entry->output->queued());
    }
}

void Outputs::stop(GuestAddress out) {
    const std::scoped_lock lock(mutex_);
    if (Entry* const entry = find_or_complain(out, "StopAudioOut")) {
        entry->output->stop();
        // The stop has already released every buffer, so the next poll finds nothing new and the
        // feeder would not signal for them.
        signal_if_given(entry->event);
        buffered_printf("nn::audio: StopAudioOut [%d]\n", index_of(*entry));
    }
}

void Outputs::close(GuestAddress out) {
    std::unique_ptr<Device> device;  // goes after the lock
    const std::scoped_lock lock(mutex_);
    if (Entry* const entry = find_or_complain(out, "CloseAudioOut")) {
        device = entry->output->close();
        // A later StopAudioOut on this closed output would otherwise still signal the event.
        entry->event = 0;
        const Statistics& totals = entry->output->statistics();
        buffered_printf("nn::audio: CloseAudioOut [%d] (%llu buffers appended, %llu released)\n",
                        index_of(*entry), totals.appended, totals.released);
    }
}

void Outputs::tell_of_call(const Entry& entry, const char* function, GuestAddress caller) const {
    buffered_printf("nn::audio: %s on AudioOut %d is called from guest %llx on thread \"%s\"\n",
                    function, index_of(entry), caller, thread_name());
}

bool Outputs::append(GuestAddress out, GuestAddress buffer, ByteView pcm, GuestAddress caller) {
    const std::scoped_lock lock(mutex_);
    Entry* const entry = find(out);
    if (!entry)
        return false;
    // Logged once per opening, since open clears the flag.
    if (!std::exchange(entry->told_of_append, true))
        tell_of_call(*entry, "AppendAudioOutBuffer", caller);
    return entry->output->append(buffer, pcm, gain_, Clock::now());
}

GuestAddress Outputs::take_released(GuestAddress out, GuestAddress caller) {
    const std::scoped_lock lock(mutex_);
    Entry* const entry = find(out);
    if (!entry)
        return 0;
    if (!std::exchange(entry->told_of_take, true))
        tell_of_call(*entry, "GetReleasedAudioOutBuffer", caller);
    return entry->output->take_released(Clock::now());
}

bool Outputs::is_started(GuestAddress out) {
    const std::scoped_lock lock(mutex_);
    const Entry* const entry = find(out);
    return entry && entry->output->is_started();
}

Format Outputs::format(GuestAddress out) {
    const std::scoped_lock lock(mutex_);
    const Entry* const entry = find(out);
    return entry ? entry->output->format() : Format();
}

Statistics Outputs::statistics(GuestAddress out) {
    const std::scoped_lock lock(mutex_);
    const Entry* const entry = find(out);
    return entry ? entry->output->statistics() : Statistics();
}

std::string Outputs::report() {
    // At exit the holder of the lock may never let go, so an empty report is better than a hang.
    const std::unique_lock lock(mutex_, report_patience);
    if (!lock)
        return {};
    recordings_.flush();
    std::string lines;
    for (const Entry& entry : entries_) {
        if (entry.output)
            lines += entry.output->report();
    }
    return lines;
}

void Outputs::feed() {
    Clock::time_point second_ends = Clock::now() + 1s;
    for (unsigned second = 0; !ending_;) {
        device_progress_.wait(platform::deadline_after(feeder_period));
        release_due_buffers();
        if (Clock::now() >= second_ends) {
            // Counted from the planned end and not from now, so that late passes do not add up to
            // a drift. After a stall of three seconds, the next passes catch up one second each.
            second_ends += 1s;
            end_second(++second);
        }
    }
}

void Outputs::release_due_buffers() {
    std::array<GuestAddress, most_outputs> events{};
    // Events are gathered under the lock and signalled after it, so that a woken game thread can
    // collect its buffers without waiting for the feeder. One signal stands for all the buffers an
    // output released in this pass.
    std::unique_lock lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.output && entry.output->poll(Clock::now()))
            events[index_of(entry)] = entry.event;
    }
    lock.unlock();
    std::ranges::for_each(events, signal_if_given);
}

void Outputs::end_second(unsigned second) {
    // Without the setting, lines come at seconds 10, 20 and so on. The outputs are still told of
    // every second, because they count those with sound.
    const bool print = settings_.log_every_second || second % seconds_between_lines == 0;
    std::string lines;
    std::unique_lock lock(mutex_);
    recordings_.flush();
    for (Entry& entry : entries_) {
        if (entry.output)
            lines += entry.output->end_second(second, print);
    }
    lock.unlock();
    if (!lines.empty())
        core::console_write(lines);
}

}  // namespace ks::audio
