/*
 * Applies the game's rewrites to a working copy of the lift and writes back once they have
 * succeeded. A first pass over the files hooks the timer reloads and notes which file holds each
 * ultrawide site. The listed sites follow, table by table, each row handed to its rewrite function
 * together with the function it names. An error leaves run() at once, ahead of write(), which also
 * adds the declarations of the hooks to funcs.h.
 */
#include "games/orrin/ksbuild/post_lift.h"

#include <algorithm>

#include "base/text.h"
#include "games/orrin/ksbuild/reloads.h"
#include "games/orrin/ksbuild/sites/counters.h"
#include "games/orrin/ksbuild/sites/fixes.h"
#include "games/orrin/ksbuild/sites/smoothings.h"
#include "games/orrin/ksbuild/sites/ultrawide.h"

namespace ks::game {
namespace {

// The opening of the comment inside `declarations`. write() searches for it to avoid appending the
// block twice, so the two texts must change together.
constexpr std::string_view declarations_mark = "/* [orrin post_lift]";
constexpr std::string_view declarations = R"(
/* [orrin post_lift] runtime helpers in games/orrin/runtime/game_shim_eh.c */
void vantors_evfix_deleted(Ctx *c, uint64_t entry);
void vantors_evfix_slot(Ctx *c, uint64_t slot);
void vantors_evfix_test(Ctx *c);
void vantors_prompt_ring(uint64_t at, uint32_t mask);
int vantors_uncap_on(void);
float vantors_uncap_min(void);
float vantors_uncap_f(uint64_t a);
void vantors_uncap_limit(void);
void vantors_uncap_tick(Ctx *c, float step);
extern int vantors_fps_tick;
uint32_t vantors_fps_ci(Ctx *c, uint64_t key, uint64_t field, uint32_t wb, int k, int sign);
int vantors_fps_cf(Ctx *c, uint64_t key, uint64_t field, float w, int sign);
float vantors_fps_lmul(Ctx *c, int slot, uint64_t key, uint64_t field, float a);
float vantors_fps_lsum(Ctx *c, int slot);
void vantors_fps_reload(Ctx *c, int C, int X);
float vantors_fps_smk(Ctx *c, float k, uint64_t key, uint64_t field);
int vantors_cine_fix_on(void);
void vantors_cine_shot_end(Ctx *c);
void vantors_cine_last_hold(Ctx *c);
int vantors_cine_end_early(Ctx *c);
int vantors_slowmo_fix(void);
void vantors_slowmo_timer(Ctx *c);
int vantors_slowmo_align(Ctx *c);
unsigned vantors_uw_width(void);
)";

// Slots run from 0 to 3. run() gives each f1lin row its own, and the assertion stops the build if
// the table outgrows them.
constexpr int recurrence_slots = 4;  // as many as the hooks keep
static_assert(std::ranges::count(frame_counter_sites, CounterKind::f1lin, &CounterRow::kind) <=
                  recurrence_slots,
              "more f1lin sites than fps_lin slots");

Result<> hook_entry(const Function& function, const EntryHook& row) {
    Lines& lines = function.lines;
    const std::size_t entry = function.range.begin + 1;
    // The line below the function head sets c->fn to the function's address, which proves that the
    // row and the code belong together. The hook goes right behind it and moves the following
    // lines down by one, so line indices taken before no longer hold.
    if (lines[entry] != fmt::format("  c->fn = 0x{:x}ULL;", row.function))
        return fail("post_lift: f_{:x} entry mismatch in {}", row.function, function.file);
    // Resuming at a landing pad is not a call of the function.
    lines.insert(lines.begin() + entry + 1,
                 fmt::format("  {}{}   /* [event_fix] */", function.resumable() ? "if (!rp) " : "",
                             row.call));
    return {};
}

Result<> report_prompt_store(const Function& function, const PromptStore& row) {
    const std::string store =
        fmt::format("L_{:x}: {{  uint64_t a = {}; {};  }}", row.label, prompt_field, row.store);
    // The whole line has to be equal, label and spacing included, and it is counted in the full
    // list of lines, not just in the function's range. The call is then appended, so it runs after
    // the store. A line that already carries the call would not be counted.
    if (const auto count = std::ranges::count(function.lines, store); count != 1) {
        return fail("post_lift: prompt_fix expected 1 match for L_{:x} in {}, found {}", row.label,
                    function.file, count);
    }
    *std::ranges::find(function.lines, store) +=
        fmt::format(" vantors_prompt_ring({}, {});   /* [prompt_fix] */", prompt_field, row.mask);
    return {};
}

Result<> replace_prefixed_line(const Function& function, const LineEdit& row) {
    const auto matches = [&](const std::string& line) { return line.starts_with(row.prefix); };
    if (const auto count = std::ranges::count_if(function.lines, matches); count != 1) {
        return fail("post_lift: expected 1 line starting with {}, found {}",
                    c_string_literal(row.prefix), count);
    }
    // An "@" in the replacement stands for the prefix, and the text behind the prefix stays. With
    // prefix "L_10:" and replacement "@ hook();", the line "L_10: x = 1;" becomes "L_10: hook(); x
    // = 1;".
    std::ranges::find_if(function.lines, matches)
        ->replace(0, row.prefix.size(), replace_all(row.replacement, "@", row.prefix));
    return {};
}

// A site may bring its own statement. Otherwise the line must assign an x register, and just the
// register number survives: the right side is replaced by a choice at run time. For register 8 and
// divisor 2 that is vantors_uw_width() / 2, or the constant own_width / 2 when the hook returns 0.
Result<std::string> ultrawide_statement(const UltrawideSite& site, std::string_view line) {
    if (!site.statement.empty())
        return std::string(site.statement);
    const std::string_view statement = statement_text(line);
    if (statement.empty())
        return fail("post_lift: bad uw line: {}", line);
    if (!statement.starts_with("c->x["))
        return fail("post_lift: unexpected uw line at {:x}: {}", site.label, line);
    const std::optional<Match> target = match_start(statement, "c->x[#");
    if (!target)
        return fail("post_lift: bad uw reg at {:x}", site.label);
    return fmt::format("c->x[{}] = (uint32_t)(vantors_uw_width() ? vantors_uw_width(){} : {:#x}U);",
                       target->numbers[0],
                       site.divisor == 1 ? "" : fmt::format(" / {}", site.divisor),
                       own_width / site.divisor);
}

// One pass over one folder. summary() reports totals that run() adds up, so it belongs after a
// successful run(), and a second run() on the same object would count on top of the first.
class PostLift {
public:
    explicit PostLift(const Path& folder) : header_(folder / "funcs.h"), copy_(folder) {}

    Result<> run() {
        KS_TRY(copy_.read([this](const std::string& file, Lines& lines) {
            note_ultrawide_sites(file, lines);
            return hook_reloads(lines);
        }));
        KS_TRY(apply(event_fix, hook_entry));
        KS_TRY(apply(prompt_fix, report_prompt_store));
        KS_TRY(apply(line_edits, replace_prefixed_line));
        int next_slot = 0;
        // Only f1lin rows use up a slot. Rows of the kinds f1, f1lin, f1op, f1lin get 0, 0, 0 and
        // 1, so reordering the table renumbers the slots.
        KS_TRY(apply(frame_counter_sites, [&](const Function& function, const CounterRow& row) {
            return patch_counter(function, row, row.kind == CounterKind::f1lin ? next_slot++ : 0);
        }));
        KS_TRY(apply(smoothing_sites, patch_smoothing));
        for (const UltrawideSite& site : ultrawide_sites)
            KS_TRY(apply_ultrawide(site));
        return write();
    }

    std::string summary() const {
        // The table sizes can stand for the edits made, since one failing row makes run() fail.
        // The reloads have no table and are counted while scanning.
        return fmt::format(
            "orrin post_lift: {} files patched (event_fix {} hooks, prompt_fix {} stores, fps: {} "
            "counters + {} reloads in {} files + {} smoothings + clock/present/cine/slowmo, "
            "ultrawide {} sites)",
            copy_.size(), std::size(event_fix), std::size(prompt_fix),
            std::size(frame_counter_sites), reloads_, files_with_reloads_,
            std::size(smoothing_sites), std::size(ultrawide_sites));
    }

private:
    Result<> apply(const auto& rows, auto rewrite) {
        // The inner KS_TRY yields the loaded function and the outer one checks the rewrite; the
        // first failure skips the remaining rows.
        for (const auto& row : rows)
            KS_TRY(rewrite(KS_TRY(copy_.load_function(row.function)), row));
        return {};
    }

    bool hook_reloads(Lines& lines) {
        const std::size_t count = scan_reloads(lines);
        reloads_ += count;
        files_with_reloads_ += count > 0;
        return count > 0;
    }

    void note_ultrawide_sites(const std::string& file, const Lines& lines) {
        for (const std::string& line : lines) {
            const std::optional<Address> label = label_of_line(line);
            // Keeps the file name but no line index, because later rewrites insert lines. If a
            // label occurs in two files, the one read last wins.
            if (label && std::ranges::count(ultrawide_sites, *label, &UltrawideSite::label) > 0)
                file_of_ultrawide_site_[*label] = file;
        }
    }

    Result<> apply_ultrawide(const UltrawideSite& site) {
        const auto file = file_of_ultrawide_site_.find(site.label);
        if (file == file_of_ultrawide_site_.end())
            return fail("post_lift: ultrawide site L_{:x} not found", site.label);
        Lines& lines = *KS_TRY(copy_.load_lines(file->second));
        // Looks the label up again, as earlier steps may have moved the line. The line is then
        // rebuilt from its label, so whatever else stood on it is dropped.
        const std::optional<std::size_t> at = find_label(lines, {0, lines.size()}, site.label);
        if (!at)
            return fail("post_lift: L_{:x} vanished from {}", site.label, file->second);
        const std::string statement = KS_TRY(ultrawide_statement(site, lines[*at]));
        lines[*at] = fmt::format("L_{:x}: {}   /* [uw_patch] */", site.label, statement);
        return {};
    }

    Result<> write() const {
        // Reading the header first means that an unreadable funcs.h fails before any file is
        // written.
        std::string header = KS_TRY(about("funcs.h", read_text(header_)));
        KS_TRY(copy_.write_back());
        if (header.contains(declarations_mark))
            return {};
        return about("funcs.h", write_text(header_, header.append(declarations)));
    }

    const Path header_;
    WorkingCopy copy_;
    std::map<Address, std::string> file_of_ultrawide_site_;
    std::size_t reloads_ = 0;
    std::size_t files_with_reloads_ = 0;
};

}  // namespace

Result<> post_lift(const Path& folder, const util::LineSink& say) {
    PostLift pass(folder);
    KS_TRY(pass.run());
    // Reached on success only; a failed run reports through its error and says nothing here.
    say(pass.summary());
    return {};
}

}  // namespace ks::game
