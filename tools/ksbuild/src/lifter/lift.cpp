/*
 * Writes the C files of one lift into a folder. Lift::run takes the first entries from the
 * exception tables and the calls, follows branches until no new function turns up, and then emits
 * the functions in parallel, one file for each stretch of addresses. The workers only read the
 * plan, so make_plan must have finished it before discover starts. The landing pads gathered from
 * the chunks go into funcs.h and table.c, and files left over from earlier lifts are removed last.
 */
#include "lifter/lift.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "base/parallel.h"
#include "lifter/discovery.h"
#include "lifter/fps/patch.h"
#include "lifter/generated_files.h"

namespace ks::lifter::eh {
namespace {

// The functions that one task of the discovery reads.
constexpr std::size_t slice_size = 400;

// The guest addresses whose functions share a file. A function stays in its file from run to run.
constexpr Address chunk_span = 0xc000;

// The repeats go only within this slice; other slices may name the same callees, which discover
// sorts out.
std::vector<Address> discover_chunk(const LiftPlan& plan, std::span<const Address> functions) {
    std::vector<Address> callees;
    for (const Address function : functions)
        collect_callees(plan, function, callees);
    sort_unique(callees);
    return callees;
}

struct Chunk {
    std::string file_name;
    std::vector<Address> functions;
};

// An offset of 0x1a000 divided by 0xc000 is 2, which gives c_0002.c.
std::string chunk_name(Address offset) { return fmt::format("c_{:04x}.c", offset / chunk_span); }

// The functions must be ascending. Those of one file are then neighbours, and comparing with the
// last chunk is enough; out of order, two chunks could get the same name and overwrite each
// other's file.
std::vector<Chunk> chunks_of(const Image& image, std::span<const Address> functions) {
    std::vector<Chunk> chunks;
    for (const Address function : functions) {
        std::string name = chunk_name(function - image.base);
        if (chunks.empty() || chunks.back().file_name != name)
            chunks.push_back({std::move(name), {}});
        chunks.back().functions.push_back(function);
    }
    return chunks;
}

// Whether it had to write.
Result<bool> write_if_changed(const Path& path, std::string_view contents) {
    // A file that cannot be read, as on a first lift, is simply written. An unchanged one keeps
    // its timestamp, so a build that goes by timestamps need not compile it again.
    if (const Result<std::string> old = read_text(path); old && *old == contents)
        return false;
    KS_TRY(write_text(path, contents));
    return true;
}

struct LiftedChunks {
    std::size_t rewritten = 0;
    std::size_t instructions = 0;
    std::size_t untranslated = 0;
    std::vector<ResumePair> resume_pairs;

    // Of an EmittedFunction, or of other chunks.
    void add(const auto& part) {
        // `rewritten` is not added here, since an EmittedFunction has none; write_chunks does that
        // itself.
        instructions += part.instructions;
        untranslated += part.untranslated;
        const std::vector<ResumePair>& pairs = part.resume_pairs;
        resume_pairs.insert(resume_pairs.end(), pairs.begin(), pairs.end());
    }
};

// Runs on a worker. It fails at the first function that cannot be emitted, before its own file is
// touched.
Result<LiftedChunks> lift_chunk(const LiftPlan& plan, const Path& folder, const Chunk& chunk) {
    LiftedChunks lifted;
    std::vector<std::string> texts;
    for (const Address function : chunk.functions) {
        EmittedFunction emitted = KS_TRY(emit_function(plan, function));
        // Only the text is moved out; add() still reads the counts and the pairs.
        texts.push_back(std::move(emitted.text));
        lifted.add(emitted);
    }
    const Path path = folder / chunk.file_name;
    lifted.rewritten = KS_TRY(about(path, write_if_changed(path, chunk_text(texts))));
    return lifted;
}

// Whether the lift could have written a file of this name: "c_", four or more lower-case
// hexadecimal digits and ".c". The folder may be one that also holds the user's own sources.
bool is_chunk_name(std::string_view name) {
    if (!name.starts_with("c_") || !name.ends_with(".c"))
        return false;
    // The prefix and the suffix cannot overlap, so a name that has both is at least 4 long and the
    // subtraction does not wrap.
    const std::string_view digits = name.substr(2, name.size() - 4);
    return digits.size() >= 4 && std::ranges::all_of(digits, [](char digit) {
               return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
           });
}

// Removes the chunk files of earlier lifts that this one no longer writes, and nothing else.
void remove_stale_chunks(const Path& folder, const std::vector<Chunk>& chunks) {
    std::unordered_set<std::string> current;
    for (const Chunk& chunk : chunks)
        current.insert(chunk.file_name);
    std::error_code error, ignored;
    // An error in opening or advancing turns the iterator into the end one, which ends the loop.
    // The remaining files are then kept, and a failed removal does not fail the lift either.
    for (std::filesystem::directory_iterator entry(folder, error), end; entry != end;
         entry.increment(error)) {
        const std::string name = text_of(entry->path().filename());
        if (is_chunk_name(name) && !current.contains(name))
            std::filesystem::remove(entry->path(), ignored);
    }
}

// One lift, for a single run(). It keeps references to the image and to its other arguments, so
// they must outlive it.
class Lift {
public:
    Lift(const Image& image, const Path& folder, const util::LineSink& say,
         const LiftOptions& options)
        : folder_(folder),
          say_(say),
          options_(options),
          plan_{.image = image, .census = options.census} {}

    Result<> run() {
        KS_TRY(make_plan());
        KS_TRY(about(folder_, make_folders(folder_)));
        discover();
        // Comes before any file is written, so a wrong list leaves the earlier lift's files as
        // they were.
        KS_TRY(check_counter_sites());

        const std::vector<Chunk> chunks = chunks_of(plan_.image, functions_);
        const LiftedChunks lifted = KS_TRY(write_chunks(chunks));
        // A pad may lie in functions of several chunks, so its owner is known only when all chunks
        // are done. That is why funcs.h and table.c come after them.
        const ResumeMap resumes = resume_map_of(lifted.resume_pairs);
        if (plan_.census) {
            KS_TRY(write_text(folder_ / "fps_sites.txt", site_list(plan_, functions_)));
            report("fps census: every counter site reports its store (fps_sites.txt)");
        }
        KS_TRY(write_text(folder_ / "funcs.h", funcs_header(plan_, functions_, resumes)));
        KS_TRY(write_text(folder_ / "table.c", table_source(functions_, resumes)));
        KS_TRY(write_text(folder_ / "imports.c", write_dyn_syms(plan_.image)));
        remove_stale_chunks(folder_, chunks);

        report(
            "functions: {}   files: {} ({} rewritten)   instructions: {}   not translated: {}   "
            "({:.0f}s)",
            functions_.size(), chunks.size(), lifted.rewritten, lifted.instructions,
            lifted.untranslated, seconds());
        // The difference is right as long as the pads that resume are all in the tables. The map
        // holds each pad once, however many functions contain it.
        report(
            "resume entries: {} landing pads ({} pads of the tables are in no lifted function), "
            "{} functions through nro_catch_call",
            resumes.size(), plan_.tables.landing_pads.size() - resumes.size(),
            plan_.tables.catch_functions.size());
        return {};
    }

private:
    using Clock = std::chrono::steady_clock;

    template <class... Args>
    void report(fmt::format_string<Args...> text, Args&&... args) const {
        say_(fmt::format(text, std::forward<Args>(args)...));
    }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    Result<> make_plan() {
        plan_.tables = KS_TRY(read_eh_tables(plan_.image));
        const EhTables& tables = plan_.tables;
        report(
            "exception tables of main: {} functions with an LSDA, {} landing pads, {} functions "
            "entered through nro_catch_call ({} call-site records lead straight to "
            "__clang_call_terminate and need none)",
            tables.lsda_functions.size(), tables.landing_pads.size(), tables.catch_functions.size(),
            tables.terminate_records);
        report("FDE function starts: {}", tables.fde_starts.size());

        // Every function with an LSDA is among the FDE starts.
        plan_.entries = scan_calls(plan_.image);
        plan_.entries.insert(plan_.entries.end(), tables.fde_starts.begin(),
                             tables.fde_starts.end());
        // The two sources may overlap, and the plan promises its entries in ascending order.
        sort_unique(plan_.entries);
        report("function entries: {}  ({:.0f}s)", plan_.entries.size(), seconds());
        return {};
    }

    // A branch from one function into the middle of another makes its target a function too, whose
    // own branches may do the same.
    void discover() {
        // Each round reads only the functions that the round before added. If an entry leads to a
        // new B and B to a new C, the first round adds B, the second C and the third nothing,
        // which ends the loop.
        std::unordered_set<Address> known(plan_.entries.begin(), plan_.entries.end());
        std::vector<Address> work = plan_.entries;
        do {
            std::vector<Address> extra;
            for (const std::vector<Address>& callees : discover_slices(work)) {
                // insert() is also the filter: it succeeds once for each address, so no function
                // is read twice. This runs on one thread, after the slices are done.
                std::ranges::copy_if(callees, std::back_inserter(extra),
                                     [&](Address callee) { return known.insert(callee).second; });
            }
            report("discovery: {} functions, {} extra branch targets  ({:.0f}s)", work.size(),
                   extra.size(), seconds());
            work = std::move(extra);
        } while (!work.empty());
        // A hash set has no order, and chunks_of needs one.
        functions_.assign(known.begin(), known.end());
        std::ranges::sort(functions_);
    }

    std::vector<std::vector<Address>> discover_slices(std::span<const Address> work) const {
        // 1000 functions make three slices, of 400, 400 and 200.
        return parallel_map(divide_up(work.size(), slice_size), options_.workers, [&](auto index) {
            const auto rest = work.subspan(index * slice_size);
            return discover_chunk(plan_, rest.first(std::min(slice_size, rest.size())));
        });
    }

    Result<> check_counter_sites() const {
        const Image& image = plan_.image;
        if (image.counter_sites.empty())
            return {};
        // Functions may overlap, so a store can turn up more than once; erasing it again does
        // nothing. What is left matches no site, and all of it goes into the message.
        std::set<Address> missing = image.counter_sites;
        for (const Address function : functions_) {
            for (const fps::CounterSite& site : fps::listed_sites(image, plan_.extent_of(function)))
                missing.erase(site.store);
        }
        if (!missing.empty())
            return fail("fps_counters.txt: not a counter site of main: {:x}",
                        fmt::join(missing, " "));
        report(
            "fps counters: {} sites move by the game time due above 60 fps "
            "(lifter/fps_counters.txt of the game)",
            image.counter_sites.size());
        return {};
    }

    Result<LiftedChunks> write_chunks(const std::vector<Chunk>& chunks) const {
        auto results = parallel_map(chunks.size(), options_.workers, [&](std::size_t index) {
            return lift_chunk(plan_, folder_, chunks[index]);
        });
        LiftedChunks all;
        // The first failure in the order of the results is the one returned. Other chunks may have
        // written their files by then.
        for (Result<LiftedChunks>& result : results) {
            const LiftedChunks lifted = KS_TRY(std::move(result));
            all.rewritten += lifted.rewritten;
            all.add(lifted);
        }
        return all;
    }

    const Path& folder_;
    const util::LineSink& say_;
    const LiftOptions& options_;
    const Clock::time_point start_ = Clock::now();

    LiftPlan plan_;
    std::vector<Address> functions_;  // all that get C code, ascending
};

}  // namespace

Result<> lift(const Image& image, const Path& folder, const util::LineSink& say,
              const LiftOptions& options) {
    return Lift(image, folder, say, options).run();
}

}  // namespace ks::lifter::eh
