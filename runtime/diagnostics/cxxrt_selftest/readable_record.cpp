// What a thread remembers of readable memory, while pages around it are freed.
#include "core/trace.h"
#include "cxx/readable.h"
#include "diagnostics/cxxrt_selftest/checks.h"
#include "platform/virtual_memory.h"

namespace ks::diagnostics {
namespace {

using core::GuestAddress;
using platform::Mapping;
using platform::page_size;

enum class Answer { from_record, yes_from_system, no_from_system, no_unasked };

// Tells where an answer came from by the count of questions put to the system: if the call leaves
// it unchanged, the answer was found without asking. A readable address then means from_record, an
// unreadable one no_unasked.
Answer ask(GuestAddress address, std::uint64_t size = 8) {
    const std::int64_t before = cxx::readable_counts().from_system;
    const bool readable = cxx::nncxxrt_is_readable(address, size);
    if (cxx::readable_counts().from_system == before)
        return readable ? Answer::from_record : Answer::no_unasked;
    return readable ? Answer::yes_from_system : Answer::no_from_system;
}

bool free_pages(GuestAddress address, std::uint64_t size = page_size) {
    // Must be made before the protection changes and live until it has changed, so that the record
    // hears of the whole operation.
    const cxx::MemoryChange change(address, size);
    return platform::protect(address, size, platform::Access::none).has_value();
}

// Takes the region over, because the last step releases it.
void check_changes(Checks& checks, Mapping region, GuestAddress elsewhere) {
    using enum Answer;
    // Copies the base address, so the page addresses stay usable as numbers when the region is
    // gone. The region must have at least 49 pages.
    const auto page = [base = region.address()](int number) { return base + number * page_size; };
    const GuestAddress bottom = page(1), low = page(4), middle = page(16), high = page(48);

    // The steps build on one another and can't be reordered. The caller has just asked about page
    // 0, which put the whole run on record; from here on pages 48, 4 and 16 are freed in turn.
    checks.expect(ask(middle + page_size) == from_record,
                  "the next one in the same run is answered from the record");
    checks.expect(free_pages(elsewhere) && ask(middle) == from_record,
                  "pages freed in another region: the record stays");
    // Names 16 bytes in the middle of page 48, but protection works on whole pages, so the first
    // and last bytes of that page must be gone as well.
    checks.expect(free_pages(high + 64, 16) && ask(middle) == from_record,
                  "pages freed higher up in the same run: the record stays for what is below them");
    checks.expect(
        ask(high) == no_from_system && ask(high + page_size - 8) == no_from_system,
        "the freed pages are not readable (whole pages, whatever the range that was named)");
    // Eight bytes end exactly at the freed page, and a ninth reaches into it.
    checks.expect(ask(high - 8, 8) == from_record && ask(high - 8, 9) == no_from_system,
                  "the record ends where the freed pages begin");
    checks.expect(
        free_pages(low) && ask(middle) == from_record,
        "pages freed lower down in the same run: the record stays for what is above them");
    // Page 1 lies below the freed page 4, and the record kept the part above. The page is still
    // readable, so the system says yes.
    checks.expect(ask(bottom) == yes_from_system, "and the part below them is asked about again");
    checks.expect(free_pages(middle) && ask(middle) == no_from_system,
                  "the page that was asked about is freed: not readable");

    // None of these changes touches the region. Their number alone must make the record give up,
    // as it can no longer tell what it has missed.
    for (int change = 0; change < 257; ++change)
        cxx::nncxxrt_note_memory_change(elsewhere, page_size);
    checks.expect(ask(bottom) == yes_from_system,
                  "more changes than are kept: the record is forgotten and the OS is asked");
    {
        // The change is announced while the region still has its address, and its scope encloses
        // the release.
        const cxx::MemoryChange change(region.address(), 0);
        region = {};
    }
    checks.expect(ask(bottom) == no_from_system, "the region is released: not readable");
}

}  // namespace

void check_readable_record(Checks& checks) {
    Result<Mapping> region = Mapping::allocate(256 << 10);
    const Result<Mapping> other = Mapping::allocate(16 << 10);
    if (!region || !other)
        return checks.expect(false, "VirtualAlloc");
    cxx::nncxxrt_add_managed_region(region->address(), region->size());
    cxx::nncxxrt_add_managed_region(other->address(), other->size());

    // This question also fills the record that check_changes starts from, so no other may come
    // between.
    checks.expect(ask(region->address()) == Answer::yes_from_system,
                  "the first question about a run goes to the OS");
    // With either setting the answers don't come from the record in the expected way, so the
    // checks below would fail without meaning anything.
    if (cxx::readable_settings().no_cache || cxx::readable_settings().forget_all) {
        core::buffered_printf(
            "  (KS_NO_READABLE_CACHE / KS_READABLE_FORGET_ALL is set: the record is not tested)\n");
    } else {
        check_changes(checks, *std::move(region), other->address());
    }
}

}  // namespace ks::diagnostics
