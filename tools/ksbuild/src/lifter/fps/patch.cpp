/*
 * Rewrites the translated C statement of a counter's step so that a run-time hook decides how far
 * it moves. The listed stores are kept in the image; listed_sites finds their sites in a function,
 * and patch_op edits the statement of one such site. The editing is plain text replacement, so it
 * depends on the exact wording that the translator gives its statements. A statement that does not
 * match yields an error, not an unpatched step.
 */
#include "lifter/fps/patch.h"

#include <cstdlib>
#include <optional>

#include "lifter/translate/precision.h"

namespace ks::lifter::fps {
namespace {

constexpr auto npos = std::string_view::npos;

// The constant of an ADD, SUB, SUBS and ADDS in their statements, and what takes its place.
struct IntegerForm {
    std::string_view constant, call;
};
// The first form whose constant occurs in the statement is used. SUBS adds the complement and a
// carry of 1, so the hook's result goes under the same ~.
constexpr IntegerForm integer_forms[] = {
    {"+ {}ULL)", "+ (uint64_t){})"},
    {"- {}ULL)", "- (uint64_t){})"},
    {"~(uint32_t){}ULL, 1)", "~{}, 1)"},
    {", {}ULL, 0)", ", {}, 0)"},
};

// Nothing unless `old` is in the text exactly once.
std::optional<std::string> replace_single(std::string_view text, std::string_view old,
                                          std::string_view replacement) {
    const std::size_t at = text.find(old);
    if (at == npos || at != text.rfind(old))
        return std::nullopt;
    return std::string(text).replace(at, old.size(), replacement);
}

std::optional<std::string> patch_integer_op(const CounterSite& site, std::string_view statement) {
    // The hook gets size and direction apart: a step of -3 gives 3 and -1. A step of 0 would
    // divide by zero below, but patch_op turns register steps away first.
    const int size = std::abs(site.step);
    const std::string call = fmt::format("(uint32_t)fps_ci({}, (uint32_t)c->x[{}], {}, {})",
                                         hook_arguments(site), site.loaded, size, site.step / size);
    for (const IntegerForm& form : integer_forms) {
        const std::string constant = fmt::format(fmt::runtime(form.constant), size);
        if (statement.contains(constant))
            return replace_single(statement, constant, fmt::format(fmt::runtime(form.call), call));
    }
    return std::nullopt;
}

std::optional<std::string> patch_float_op(const CounterSite& site, std::string_view statement) {
    const std::string factor = site.kind == StepKind::float_one
                                   ? fmt::format("(float)fps_cf({}, {}, {})", hook_arguments(site),
                                                 single_precision.read(site.loaded), site.step)
                                   : fmt::format("fps_fs({})", hook_arguments(site));
    // Only the text from fnan32( on is searched, so the operand's name elsewhere in the statement
    // is left alone. If fnan32( is missing, begin is npos and so is end, which makes one test
    // enough.
    const std::size_t begin = statement.find("fnan32(");
    const std::size_t end = statement.find(");", begin);
    if (end == npos)
        return std::nullopt;
    const std::string operand = single_precision.read(site.operand);
    const std::optional<std::string> sum = replace_single(
        statement.substr(begin, end - begin), operand, fmt::format("({} * {})", operand, factor));
    if (!sum)
        return std::nullopt;
    return std::string(statement).replace(begin, end - begin, *sum);
}

}  // namespace

// For an image that is not big the list is dropped, and the lift then has no sites to check.
void counter_sites(Image& image, std::set<Address> listed) {
    if (image.big)
        image.counter_sites = std::move(listed);
}

std::vector<CounterSite> listed_sites(const Image& image, const FunctionRange& function) {
    const std::set<Address>& listed = image.counter_sites;
    // Equal bounds mean that no listed store lies in the function, which spares it the scan.
    if (listed.lower_bound(function.start) == listed.lower_bound(function.end))
        return {};
    std::vector<CounterSite> sites = scan_sites(image, function);
    std::erase_if(sites, [&](const CounterSite& site) { return !listed.contains(site.store); });
    return sites;
}

Result<std::string> patch_op(const CounterSite& site, std::string_view statement) {
    if (site.kind == StepKind::integer_register ||
        (site.kind == StepKind::float_register && site.operand == site.loaded)) {
        return fail("fps_counters.txt: {:x}: an add of a register or of x to itself is not patched",
                    site.store);
    }
    std::optional<std::string> patched =
        site.is_float() ? patch_float_op(site, statement) : patch_integer_op(site, statement);
    if (!patched) {
        return fail("fps_counters.txt: {:x}: the op at {:x} is not a form the patch knows: {}",
                    site.store, site.op, statement);
    }
    return *std::move(patched);
}

std::string hook_arguments(const CounterSite& site) {
    // A negative offset wraps around in the cast, so the addition still subtracts it.
    return fmt::format("c, 0x{:x}ULL, c->x[{}] + (uint64_t){}LL", site.store, site.base,
                       site.offset);
}

}  // namespace ks::lifter::fps
