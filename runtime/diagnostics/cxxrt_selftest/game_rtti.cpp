// dynamic_cast on made-up objects of the first suitable classes in the game's image.
#include <algorithm>
#include <map>

#include "core/game_library.h"
#include "core/trace.h"
#include "cxx/rtti.h"
#include "diagnostics/cxxrt_selftest/checks.h"

namespace ks::diagnostics {
namespace {

using namespace cxx;
using core::buffered_printf;
using core::guest_address;
using core::GuestAddress;

// The type information and virtual tables among the image's writable data, by rising address.
class GameClasses {
public:
    // Tries each pointer-sized step of the range twice, as type information and as the head of a
    // virtual table. Nothing marks where either begins, so the tests below decide by content.
    GameClasses() {
        // Keeps the last candidates away from the end of the range, because a candidate is read
        // beyond its first word.
        constexpr std::uint64_t margin = 64;
        const core::ImageLayout& layout = core::game_library().layout;
        for (std::uint64_t at = layout.read_only_end; at + margin < layout.file_image;
             at += sizeof(GuestAddress)) {
            const auto* type = core::guest_pointer<TypeInfo>(core::image_base + at);
            if (kind_of(type) != TypeKind::unknown && readable_name(type))
                types_[kind_of(type)].push_back(type);
            const auto* head = core::guest_pointer<VirtualTableHead>(core::image_base + at);
            // A table's head holds the distance back to the start of the object, so it is zero or
            // negative: -16 belongs to the part at +16 and is filed under 16. The first slot must
            // point into the image as well. If two candidates have the same class and offset, the
            // first one stays.
            if (head->offset_to_top <= 0 && in_image(guest_address(head->type)) &&
                in_image(head->address_point()[0]))
                tables_.try_emplace({head->type, -head->offset_to_top}, head->address_point());
        }
    }

    // Not const, because asking for a kind that was not seen adds an empty list. Spans handed out
    // earlier stay valid, since a std::map does not move its elements.
    std::span<const TypeInfo* const> of_kind(TypeKind kind) { return types_[kind]; }

    // For the part at that offset of an object of that class; null if there is none.
    VirtualTable table(const TypeInfo* type, std::int64_t offset = 0) const {
        const auto found = tables_.find({type, offset});
        return found != tables_.end() ? found->second : nullptr;
    }

private:
    static bool in_image(GuestAddress address) {
        // The subtraction is unsigned: an address below the image wraps round to a huge number, so
        // one comparison covers both ends.
        return address - core::image_base < core::game_library().layout.image_size;
    }

    std::map<TypeKind, std::vector<const TypeInfo*>> types_;
    std::map<std::pair<const TypeInfo*, std::int64_t>, VirtualTable> tables_;
};

// Relies on the order of TypeKind: the class kinds must not come after multiple_bases, and other
// kinds must.
bool is_class(const TypeInfo* type) { return kind_of(type) <= TypeKind::multiple_bases; }

bool has_base(const TypeInfo* type, GuestAddress object, const TypeInfo* base) {
    return !nncxxrt_find_bases(type, object, base).all().empty();
}

// These two return false, having checked nothing, for a class that does not suit them.

bool check_single(Checks& checks, const GameClasses& classes, const TypeInfo* derived,
                  const TypeInfo* unrelated) {
    // The cast holds because the caller passes types of the kind single_base. The same must be
    // true of the middle class before its own base is read, hence the test below.
    const TypeInfo* const middle = static_cast<const SingleBaseInfo*>(derived)->base;
    if (!unrelated || kind_of(middle) != TypeKind::single_base)
        return false;
    const TypeInfo* const root = static_cast<const SingleBaseInfo*>(middle)->base;
    const VirtualTable derived_object = classes.table(derived),
                       middle_object = classes.table(middle);
    // The variable itself is the made-up object: an object with virtual functions begins with the
    // pointer to its table, and here that is all there is. It has to stay in scope during the
    // casts.
    const GuestAddress object = guest_address(&derived_object);
    if (!derived_object || !middle_object || has_base(derived, object, unrelated))
        return false;

    buffered_printf("  single inheritance: %s : %s : %s (unrelated: %s)\n", derived->name(),
                    middle->name(), readable_name(root), unrelated->name());
    // With single inheritance the bases here all lie at offset 0, so a cast that succeeds returns
    // the address it was given.
    checks.expect(nncxxrt_dynamic_cast(object, root, derived) == object, "root -> most derived");
    checks.expect(nncxxrt_dynamic_cast(object, root, middle) == object, "root -> middle class");
    checks.expect(nncxxrt_dynamic_cast(object, middle, derived) == object,
                  "middle -> most derived");
    // Here the object's table is that of the middle class, so the cast down must find that it is
    // no derived object and return 0.
    checks.expect(nncxxrt_dynamic_cast(guest_address(&middle_object), root, derived) == 0,
                  "an object of the middle class is not the derived class");
    checks.expect(nncxxrt_dynamic_cast(object, root, unrelated) == 0,
                  "cast to an unrelated class fails");
    return true;
}

bool check_multiple(Checks& checks, const GameClasses& classes, const TypeInfo* derived,
                    const TypeInfo* unrelated) {
    constexpr std::int64_t max_offset = 1024;
    const auto bases = static_cast<const MultipleBasesInfo*>(derived)->bases();
    // The size is tested before the two bases are read. Virtual bases are left out because their
    // offset is not a fixed distance in the object, and non-public ones because dynamic_cast may
    // not go through them.
    if (bases.size() < 2 || bases[0].is_virtual() || bases[1].is_virtual() ||
        !bases[0].is_public() || !bases[1].is_public() || bases[0].offset() != 0)
        return false;
    const TypeInfo *const first = bases[0].type, *const second = bases[1].type;
    const std::int64_t offset = bases[1].offset();
    // The offset limits the size of the object made below. Two bases of the same type would make
    // the casts ambiguous, and both parts need a table of their own.
    if (offset < 1 || offset > max_offset || !is_class(first) || !is_class(second) ||
        nncxxrt_same_type(first, second) || !classes.table(derived) ||
        !classes.table(derived, offset))
        return false;

    // With an offset of 16 this makes (16 + 64) / 8 = 10 words: the object's table goes into word
    // 0, the second part's into word 2, and the rest stay null.
    std::vector<VirtualTable> words((offset + 64) / sizeof(VirtualTable));
    words[0] = classes.table(derived);
    words[offset / sizeof(VirtualTable)] = classes.table(derived, offset);
    const GuestAddress object = guest_address(words.data()), part = object + offset;
    buffered_printf("  multiple inheritance: %s : %s (+0), %s (+0x%llx)\n", derived->name(),
                    first->name(), second->name(), offset);
    // For an offset of 16 the cast gets object + 16 and must return object, which it can learn
    // from the -16 in the second part's table.
    checks.expect(nncxxrt_dynamic_cast(part, second, derived) == object,
                  "second base -> derived subtracts the base offset");
    checks.expect(nncxxrt_dynamic_cast(object, first, derived) == object, "first base -> derived");
    checks.expect(nncxxrt_dynamic_cast(object, first, second) == part,
                  "cross-cast first base -> second base");
    checks.expect(nncxxrt_dynamic_cast(part, second, first) == object,
                  "cross-cast second base -> first base");
    // Unlike the single case, a missing unrelated class just skips this check, and the class still
    // counts as tested.
    if (unrelated && !has_base(derived, object, unrelated)) {
        checks.expect(nncxxrt_dynamic_cast(object, first, unrelated) == 0,
                      "cast to an unrelated class fails");
    }
    return true;
}

}  // namespace

void check_game_rtti(Checks& checks) {
    GameClasses classes;
    const auto roots = classes.of_kind(TypeKind::root_class);
    const auto singles = classes.of_kind(TypeKind::single_base);
    const auto multiples = classes.of_kind(TypeKind::multiple_bases);
    // The first root class that has a virtual table serves as the unrelated one. If there is none,
    // check_single turns down all classes and the check for suitable classes fails.
    const auto root = std::ranges::find_if(roots, [&](auto type) { return classes.table(type); });
    const TypeInfo* const unrelated = root != roots.end() ? *root : nullptr;

    // The search ends at the first class that suits. True means that the casts were tried, not
    // that they passed: their failures are counted in checks.
    const bool single = std::ranges::any_of(
        singles, [&](auto type) { return check_single(checks, classes, type, unrelated); });
    const bool multiple = std::ranges::any_of(
        multiples, [&](auto type) { return check_multiple(checks, classes, type, unrelated); });
    buffered_printf(
        "  game RTTI seen: %d root classes, %d single-inheritance, %d multiple/virtual-inheritance "
        "typeinfo objects\n",
        roots.size(), singles.size(), multiples.size());
    checks.expect(single && multiple,
                  core::string_printf(
                      "could not find suitable classes in the game's RTTI (single %d, multiple %d)",
                      single, multiple));
    // With no such class the check above has failed too. This one adds a likely cause, as type
    // information is told apart by the table it points to.
    checks.expect(!singles.empty(),
                  "the imported __cxxabiv1 typeinfo vtables are not what the game's typeinfo "
                  "objects point to");
}

}  // namespace ks::diagnostics
