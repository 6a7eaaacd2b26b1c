// The translator and the helpers of lifted code against llvm-mc and qemu.
//
// KS_DIFFERENTIAL_SEED chooses other words and values, and KS_DIFFERENTIAL_ROUNDS repeats each test
// with that many seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "base/env.h"
#include "base/parallel.h"
#include "lifter/lift_words.h"
#include "runners.h"

namespace ks::test {
namespace {

constexpr std::size_t batch_size = 500;
// Batches that `parallel_map` may run at the same time.
constexpr unsigned parallel_batches = 3;
// Matches the shifts by immediate. Bit 28 is not in the mask, so the scalar forms match as well.
constexpr a64::Pattern vector_shift{0x8f800400, 0x0f000400};

bool is_translated(std::uint32_t word) {
    return !lifter::lift_words(word, 0, 0, 0).text.starts_with("UNIMPL");
}

// Without the variables this is one round with seed 1. Every round starts a new generator, so a
// failure in seed 7 of the rounds 5, 6 and 7 comes back with `KS_DIFFERENTIAL_SEED=7` alone.
void for_each_seed(const std::function<void(Random&)>& round) {
    const std::int64_t first = env::integer("KS_DIFFERENTIAL_SEED").value_or(1);
    const std::int64_t rounds = env::integer("KS_DIFFERENTIAL_ROUNDS").value_or(1);
    for (std::int64_t seed = first; seed < first + rounds; ++seed) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        Random random(seed);
        round(random);
    }
}

// Shifts by the whole width of a lane count as forms of their own.
std::string sampled_form(const Disassembled& subject) {
    const a64::Instruction insn{subject.word};
    // For a right shift these bits hold twice the lane width minus the distance. Lanes of 32 bits
    // shifted by 32 give 64 - 32 = 32, a single set bit, while a shift by 31 gives 33, which has
    // two. A left shift by zero is encoded as the bare lane width and so counts here too.
    const bool whole_lane = insn.is(vector_shift) && std::has_single_bit(insn.field(22, 16));
    return subject.form() + (whole_lane ? " whole" : "");
}

// Up to `per_form` translated words of each form.
std::vector<Disassembled> choose_subjects(std::vector<std::uint32_t> words, int per_form,
                                          Random& random) {
    std::erase_if(words, std::not_fn(is_translated));
    // Each form takes the first words that qualify, so the shuffle is what lets the seed decide
    // which those are.
    std::ranges::shuffle(words, random);
    std::map<std::string, int> chosen;
    std::vector<Disassembled> subjects;
    for (Disassembled& subject : disassemble(words)) {
        int& count = chosen[sampled_form(subject)];
        // Only accepted words count towards the limit. One that cannot run alone does not use up a
        // place of its form.
        if (count < per_form && can_run_alone(subject)) {
            ++count;
            subjects.push_back(std::move(subject));
        }
    }
    return subjects;
}

// One message for each instruction that differs.
std::vector<std::string> compare_batch(std::span<const Disassembled> subjects, Random random,
                                       const Build& build) {
    std::vector<Trial> trials;
    // Trials lie one slot apart. The first starts a whole slot after `trial_exit`, which keeps the
    // exit's own slot free.
    for (const Disassembled& subject : subjects)
        trials.push_back(make_trial(subject, trial_exit + (trials.size() + 1) * slot_size, random));
    const auto [emulated, lifted] = run_both_ways(trials, build);

    std::vector<std::string> failures;
    // Both result lists are flat, with one entry for each starting state in the order of the
    // trials. Trials with 3 and 2 states own the runs 0 to 2 and 3 to 4.
    std::size_t first_run = 0;
    for (const auto& [subject, code, states] : trials) {
        const std::size_t end = first_run + states.size();
        // A crash cuts a list short, so the first trial whose runs are not all there is the one to
        // blame. Nothing after it has results to compare, hence the `break`. If both lists are
        // short, qemu is named.
        if (end > emulated.size() || end > lifted.size()) {
            failures.push_back(fmt::format("{} crashed {}", subject.name(),
                                           end > emulated.size() ? "under qemu" : "when lifted"));
            break;
        }
        for (std::size_t run = first_run; run < end; ++run) {
            if (const auto differs = difference(emulated[run], lifted[run])) {
                failures.push_back(fmt::format("{} for {}: {}\n  from {}", subject.name(),
                                               build.name, *differs,
                                               describe_inputs(subject, states[run - first_run])));
                // Leaves only the loop over the states. `first_run` still moves on, so the next
                // trial reads its own results.
                break;
            }
        }
        first_run = end;
    }
    return failures;
}

// The batches take the builds in turn.
void expect_same_outcomes(std::span<const Disassembled> subjects, Random& random) {
    // The empty processor description stands for the oldest one. Defining `__has_builtin` as 0
    // makes every such question answer no, so the code that asks it compiles its fallback.
    const Build builds[] = {
        {"this processor", target::Processor::current(), {}},
        {"the oldest processor", {}, {}},
        {"an old clang", target::Processor::current(), {"-D__has_builtin(name)=0"}},
    };
    // Drawn once, before the batches start. Each batch then has a generator of its own, so its
    // values do not depend on which thread runs first.
    const std::uint64_t seed = random();
    const auto compare = [&](std::size_t batch) -> std::vector<std::string> {
        const auto rest = subjects.subspan(batch * batch_size);
        try {
            // The last batch may be short: 1200 subjects make batches of 500, 500 and 200, one for
            // each build. An instruction thus meets one build in a round, and fewer than 1001
            // subjects would leave a build untried.
            return compare_batch(rest.first(std::min(batch_size, rest.size())),
                                 Random(seed + batch), builds[batch % std::size(builds)]);
        } catch (const std::exception& error) {
            // An exception becomes the batch's only message, so the other batches still report
            // theirs.
            return {error.what()};
        }
    };
    // The workers only return text. Failures are added here, on the test's own thread, because the
    // seed noted by `SCOPED_TRACE` belongs to that thread.
    for (const auto& failures :
         parallel_map(divide_up(subjects.size(), batch_size), parallel_batches, compare)) {
        for (const std::string& failure : failures)
            ADD_FAILURE() << failure;
    }
}

// Every name of the runtime that a translated instruction can call, and every operation code.
constexpr std::string_view helpers[] = {
    "rd8",         "rd16",         "rd32",          "rd64",         "wr8",          "wr16",
    "wr32",        "wr64",         "rd8_acquire",   "rd16_acquire", "rd32_acquire", "rd64_acquire",
    "wr8_release", "wr16_release", "wr32_release",  "wr64_release", "fence_full",   "fence_partial",
    "rdv",         "wrv",          "stx8",          "stx16",        "stx32",        "stx64",
    "stx128",      "adds32",       "adds64",        "logic32",      "logic64",      "cond",
    "set_nzcv",    "fcmp",         "sdiv32",        "sdiv64",       "smulh",        "umulh",
    "clz32",       "clz64",        "cls32",         "cls64",        "rbit32",       "rbit64",
    "rev16_32",    "rev16_64",     "rev32_64",      "bswap32",      "bswap64",      "ror32",
    "ror64",       "fnan32",       "fnan64",        "fnan32_of",    "fnan64_of",    "fp_fma32",
    "fp_fma64",    "fp_maxmin32",  "fp_maxmin64",   "fnan_dn16",    "fnan_dn32",    "fnan_dn64",
    "f2s32",       "f2s64",        "f2u32",         "f2u64",        "half_to_f32",  "half_to_f64",
    "f32_to_half", "f64_to_half",  "sqrt",          "sqrtf",        "fabs",         "fabsf",
    "rint",        "rintf",        "ceil",          "ceilf",        "floor",        "floorf",
    "trunc",       "truncf",       "round",         "roundf",       "vzero",        "vget",
    "vset",        "vsext",        "v_dup",         "v_ldn",        "v_stn",        "v_i3v",
    "v_i3x",       "v_f3v",        "v_f3e",         "v_i1v",        "v_f1v",        "v_frint",
    "v_fcvta",     "v_fcvtz_fix",  "v_bitsel",      "v_addp",       "v_addsubl",    "v_long3",
    "v_addlp",     "v_across",     "v_xtn",         "v_qxtn",       "v_shll",       "v_shift",
    "v_sra",       "v_rshr",       "v_shrn",        "v_sqshrn",     "v_ielem",      "v_perm",
    "v_tbl",       "v_ext",        "call_indirect", "I_ADD",        "I_SUB",        "I_MUL",
    "I_CMTST",     "I_CMGT",       "I_CMGE",        "I_CMEQ",       "I_CMHI",       "I_CMHS",
    "X_SQADD",     "X_SQSUB",      "X_SSHL",        "X_SQSHL",      "X_SRSHL",      "X_SMAX",
    "X_SMIN",      "X_MLA",        "X_UQADD",       "X_UQSUB",      "X_USHL",       "X_UQSHL",
    "X_URSHL",     "X_UMAX",       "X_UMIN",        "X_MLS",        "F_ADD",        "F_SUB",
    "F_MUL",       "F_DIV",        "F_MLA",         "F_MLS",        "F_MAX",        "F_MIN",
    "F_MAXNM",     "F_MINNM",      "F_ABD",         "F_ADDP",       "F_CMEQ",       "F_CMGE",
    "F_CMGT",      "F_RECPS",      "F_RSQRTS",      "I1_NOT",       "I1_NEG",       "I1_CNT",
    "I1_ABS",      "I1_REV64",     "I1_CMEQ0",      "F1_ABS",       "F1_NEG",       "F1_SQRT",
    "F1_RSQRTE",   "F1_RECPE",     "F1_SCVTF",      "F1_UCVTF",     "F1_CVTZS",     "F1_CVTZU",
    "F1_CMEQ0",    "F1_CMGE0",     "F1_CMGT0",      "F1_CMLE0",     "F1_CMLT0",
};

// So that a change of the drawn regions cannot quietly leave a helper untried.
TEST(Differential, TheRandomInstructionsCallEveryHelper) {
    for_each_seed([](Random& random) {
        static const std::regex name(R"([A-Za-z_][A-Za-z0-9_]*)");
        std::set<std::string, std::less<>> called;
        // These are the same draws in the same order as in the next test, so for a given seed the
        // helpers found here are those of the instructions that run there.
        for (const Disassembled& subject : choose_subjects(random_words(random), 2, random)) {
            const std::string text = lifter::lift_words(subject.word, 0, 0, 0).text;
            // Collects every identifier in the lifted text, whether or not it is a helper. Whole
            // names are compared, so `sqrtf` does not count as `sqrt`.
            for (std::sregex_iterator found(text.begin(), text.end(), name), end; found != end;
                 ++found)
                called.insert(found->str());
        }
        for (const std::string_view helper : helpers)
            EXPECT_TRUE(called.contains(helper)) << helper << " is not tried";
    });
}

TEST(Differential, RandomInstructionsOfEveryFormRunAsUnderQemu) {
    for_each_seed([](Random& random) {
        const auto subjects = choose_subjects(random_words(random), 2, random);
        // Guards against a test that passes because too little was drawn or too much filtered out.
        // More than 4800 subjects also make at least ten batches, so each build gets three or
        // more.
        EXPECT_GT(subjects.size(), 4800);
        expect_same_outcomes(subjects, random);
    });
}

TEST(Differential, InstructionsOfTheSystemLibrariesRunAsUnderQemu) {
    for_each_seed([](Random& random) {
        // The words are drawn without the seed, which here decides only the choice among them and
        // the values they run on.
        const auto subjects = choose_subjects(library_words(), 2, random);
        EXPECT_GT(subjects.size(), 1000);
        expect_same_outcomes(subjects, random);
    });
}

TEST(Differential, OnlyInstructionsAreTranslatedAndEachFormWholly) {
    for_each_seed([](Random& random) {
        std::map<std::string, Disassembled> first_of_form;
        int failures = 0;
        // Every drawn word is looked at, not a sample of each form, since one odd word is enough
        // to break either rule.
        for (const Disassembled& found : disassemble(random_words(random))) {
            const bool translated = is_translated(found.word);
            if (found.text.empty() && translated) {
                ADD_FAILURE() << found.name() << " is no instruction, but is translated";
                ++failures;
            }
            // `emplace` keeps the entry that is already there, so each word is compared with the
            // first of its form, and that first word with itself. Words that are no instruction
            // share the empty form, which the next condition leaves out.
            const Disassembled& first = first_of_form.emplace(found.form(), found).first->second;
            if (!found.text.empty() && translated != is_translated(first.word)) {
                ADD_FAILURE() << "only one is translated: " << found.name() << ", " << first.name();
                ++failures;
            }
            // Ends this seed's round at the twentieth failure, as the assertion returns from the
            // lambda only. Later seeds still run.
            ASSERT_LT(failures, 20);
        }
    });
}

}  // namespace
}  // namespace ks::test
