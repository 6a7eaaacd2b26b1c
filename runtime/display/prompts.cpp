/*
 * Turns the player's button settings into a table of what each button acts as, and into a hash
 * that changes with the settings. prompts_attach stores where the table, its flag and the control
 * type live; prompts_update then fills the table and raises or lowers the flag. The hash is kept
 * apart from these, so it works before anything is attached.
 */
#include "display/prompts.h"

#include <atomic>
#include <numeric>
#include <utility>

#include "base/fnv.h"

namespace ks::display {
namespace {

constexpr std::size_t button_a = 0, button_b = 1;
constexpr std::int32_t control_types = 4;  // the game's schemes; another value counts as the first

// Lifted code reads these while the host writes them.
struct Attached {
    std::atomic<std::uint8_t*> table = nullptr;
    std::atomic<std::int32_t*> flag = nullptr;
    std::atomic<const volatile std::int32_t*> control_type = nullptr;
    std::atomic<std::uint64_t> hash = 0;
};
constinit Attached attached;

std::int32_t control_type() {
    const volatile std::int32_t* const type = attached.control_type.load(std::memory_order_relaxed);
    if (!type)
        return 0;
    const std::int32_t value = *type;  // the game's to write: one aligned word
    return value >= 0 && value < control_types ? value : 0;
}

// The first sixteen bytes hold the rebinding and byte 17 says whether there is one, so that no
// rebinding and a list of zeros differ. The key bindings are folded in byte by byte, lowest first.
// Zero is kept to mean "no update yet", so a hash of 0 becomes 1.
std::uint64_t hash_of(const PromptSettings& settings, std::int32_t type) {
    std::array<std::uint8_t, 16 + 4> bytes{};
    if (settings.rebinding)
        std::ranges::copy(*settings.rebinding, bytes.begin());
    bytes[16] = settings.swap_confirm;
    bytes[17] = settings.rebinding.has_value();
    bytes[18] = static_cast<std::uint8_t>(settings.style);
    bytes[19] = static_cast<std::uint8_t>(type);
    std::uint64_t hash = fnv1a(bytes);
    for (int shift = 0; shift < 64; shift += 8)
        hash = (hash ^ ((settings.key_bindings >> shift) & 0xFF)) * fnv_prime;
    return hash == 0 ? 1 : hash;
}

}  // namespace

void prompts_attach(std::span<std::uint8_t, 16> rebind, std::int32_t& rebind_on,
                    const volatile std::int32_t* control_type) {
    // The table maps each button to itself before its address is stored. The addresses are kept,
    // so the memory behind them must outlive their use here.
    std::iota(rebind.begin(), rebind.end(), 0);
    attached.table = rebind.data();
    attached.flag = &rebind_on;
    attached.control_type = control_type;
}

Remapping prompts_remapping(const PromptSettings& settings) {
    Remapping remapping;
    std::iota(remapping.acts_as.begin(), remapping.acts_as.end(), 0);
    // The settings give a button for each job and the table needs a job for each button, so the
    // list is inverted: if job 0 is done by button 2, acts_as[2] becomes 0.
    if (settings.rebinding) {
        for (std::size_t job = 0; job < settings.rebinding->size(); ++job) {
            const std::uint8_t button = (*settings.rebinding)[job];
            if (button < remapping.acts_as.size())
                remapping.acts_as[button] = static_cast<std::uint8_t>(job);
        }
    }
    // The swap works on jobs, after the rebinding, so it follows confirm and back to whichever
    // buttons do them. A rebinding that already exchanges the two is undone by it, and `on` is
    // then false.
    if (settings.swap_confirm) {
        for (std::uint8_t& job : remapping.acts_as)
            job = job == button_a ? button_b : job == button_b ? button_a : job;
    }
    std::array<std::uint8_t, 16> own;
    std::iota(own.begin(), own.end(), 0);
    remapping.on = remapping.acts_as != own;
    return remapping;
}

void prompts_update(const PromptSettings& settings) {
    attached.hash.store(hash_of(settings, control_type()), std::memory_order_relaxed);
    std::uint8_t* const table = attached.table.load(std::memory_order_relaxed);
    std::int32_t* const flag = attached.flag.load(std::memory_order_relaxed);
    if (!table || !flag)
        return;
    const Remapping remapping = prompts_remapping(settings);
    for (std::size_t button = 0; button < remapping.acts_as.size(); ++button)
        std::atomic_ref(table[button]).store(remapping.acts_as[button], std::memory_order_relaxed);
    // Stored last and with release order, so a reader that loads the flag with acquire order also
    // sees the entries written above.
    std::atomic_ref(*flag).store(remapping.on, std::memory_order_release);
}

std::uint64_t prompts_style_hash() {
    const std::uint64_t hash = attached.hash.load(std::memory_order_relaxed);
    // Before the first update the hash is worked out from default settings and the current control
    // type.
    return hash != 0 ? hash : hash_of({}, control_type());
}

int prompts_identify_texture(int, int, int, int, int, std::size_t, const void*) { return 0; }

void prompts_patch_atlas(int, std::span<std::uint8_t>, int, int, int) {}

}  // namespace ks::display
