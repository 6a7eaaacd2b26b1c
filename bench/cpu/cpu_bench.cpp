// Lifted code against native code and against qemu, on the kernels of kernels/.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "bench/cpu/builds.h"

namespace ks::bench {
namespace {

// Runs the four builds in turn, several rounds over, and compares how fast each gets through the
// same kernels. The text that a build prints goes through Results::add, which files each time
// under its kernel and stops the run if two checksums differ. Only after the last round are
// medians taken, since a median needs one time from every round. They feed the printed table, the
// summary ratios and the JSON report, which main writes wherever the command line asks.
constexpr int rounds = 5;

// `in_context` is lifted code compiled as the lifter wrote it, with no registers in locals.
enum Way { native, lifted, in_context, qemu, way_count };

struct Kernel {
    std::string name, checksum;
    std::array<std::vector<double>, way_count> seconds{};

    double median(Way way) const {
        std::vector<double> sorted = seconds[way];
        // A kernel missing from one build's output, or printed twice in a round, has the wrong
        // number of times and is reported here. The count is odd, so the sorted middle element is
        // the median.
        if (sorted.size() != rounds)
            throw std::runtime_error(name + " did not run in every build");
        std::ranges::sort(sorted);
        return sorted[rounds / 2];
    }
    // Above 1 means that lifted code is the faster: 2 s for the other build against 4 s lifted
    // gives 0.5, shown in the table as 50%.
    double speed_against(Way other) const { return median(other) / median(lifted); }

    // The two loops of bare calls are there to be compared with each other.
    bool is_workload() const { return !name.ends_with("direct_calls"); }
    // Programs that nobody here wrote, as against the kernels written for the benchmark.
    bool is_program() const { return name == "bzip2" || name == "lua"; }
};

class Results {
public:
    void add(Way way, std::string_view output) {
        for (const std::string_view line : split_lines(output)) {
            // Text ahead of the word "kernel" on a line is dropped. Without the word, find answers
            // npos, which min cuts to the line's length, so substr yields an empty string instead
            // of throwing.
            const auto words =
                split_words(line.substr(std::min(line.find("kernel "), line.size())));
            // A result is four words: "kernel", the name, the nanoseconds and the checksum. Other
            // lines are skipped.
            if (words.size() != 4)
                continue;
            Kernel& kernel = named(words[1]);
            // The first checksum seen becomes the reference for every later round and build.
            if (kernel.checksum.empty())
                kernel.checksum = words[3];
            if (kernel.checksum != words[3])
                throw std::runtime_error(kernel.name + ": the builds disagree on the result");
            kernel.seconds[way].push_back(parse_integer<long>(words[2]).value() / 1e9);
        }
    }

    // Adds the kernel if the name is new. That may move the vector's elements, so a reference from
    // an earlier call must not be kept across this one.
    Kernel& named(std::string_view name) {
        const auto found = std::ranges::find(kernels_, name, &Kernel::name);
        return found != kernels_.end() ? *found : kernels_.emplace_back(Kernel{.name{name}});
    }

    const std::vector<Kernel>& kernels() const { return kernels_; }

    double geometric_mean_against(Way other) const {
        return geometric_mean_of(lifted, other, false);
    }

    // Of the speed of `way` against `other`, over the kernels or over the real programs.
    double geometric_mean_of(Way way, Way other, bool programs) const {
        double logarithms = 0;
        int count = 0;
        for (const Kernel& kernel : kernels_) {
            if (kernel.is_workload() && kernel.is_program() == programs) {
                // Averaging logarithms treats a gain and an equal loss alike: ratios of 2 and 0.5
                // give 1, where a plain mean would give 1.25.
                logarithms += std::log(kernel.median(other) / kernel.median(way));
                ++count;
            }
        }
        return std::exp(logarithms / count);
    }

private:
    std::vector<Kernel> kernels_;
};

// What the compile step takes over the lifted C (as it compiles it: registers in locals, its
// largest functions unoptimised), against the same headers without the compiler builtins that make
// their code fast.
double compile_time_ratio(const Builds& builds) {
    double tuned = INFINITY, plain = INFINITY;
    // The fastest of three rounds is the one least disturbed by other work, and taking turns
    // exposes both variants to the same drift.
    for (int round = 0; round < 3; ++round) {
        tuned = std::min(tuned, builds.compile_seconds({}));
        plain = std::min(plain, builds.compile_seconds({"-D__has_builtin(name)=0"}));
    }
    return tuned / plain;
}

nlohmann::ordered_json measure() {
    const Builds builds;
    Results results;
    // One run of each build per round, rather than five in a row, spreads a slow spell of the
    // machine over all four.
    for (int round = 0; round < rounds; ++round) {
        results.add(native, builds.run_native());
        results.add(lifted, builds.run_lifted());
        results.add(in_context, builds.run_lifted_in_context());
        results.add(qemu, builds.run_under_qemu());
    }

    nlohmann::ordered_json report;
    fmt::print("{:16} {:>10} {:>10} {:>10} {:>10} {:>10} {:>11} {:>11}\n", "kernel", "native ms",
               "lifted ms", "context ms", "qemu ms", "of native", "in context", "times qemu");
    for (const Kernel& k : results.kernels()) {
        fmt::print("{:16} {:10.2f} {:10.2f} {:10.2f} {:10.2f} {:9.0f}% {:10.0f}% {:11.1f}\n",
                   k.name, 1e3 * k.median(native), 1e3 * k.median(lifted),
                   1e3 * k.median(in_context), 1e3 * k.median(qemu), 100 * k.speed_against(native),
                   100 * k.median(native) / k.median(in_context), k.speed_against(qemu));
        // The bare call loops get a list of their own, just as they stay out of the geometric
        // means.
        report[k.is_workload() ? "kernels" : "calls"].push_back(
            {{"name", k.name},
             {"native_s", k.median(native)},
             {"lifted_s", k.median(lifted)},
             {"in_context_s", k.median(in_context)},
             {"qemu_s", k.median(qemu)}});
    }

    // Building this array also runs the compile time measurement, so the summary appears some time
    // after the table.
    const std::pair<const char*, double> summary[] = {
        {"geometric_mean_of_native", results.geometric_mean_against(native)},
        {"in_context_geometric_mean_of_native",
         results.geometric_mean_of(in_context, native, false)},
        {"programs_geometric_mean_of_native", results.geometric_mean_of(lifted, native, true)},
        {"programs_in_context_of_native", results.geometric_mean_of(in_context, native, true)},
        {"geometric_mean_times_qemu", results.geometric_mean_against(qemu)},
        {"indirect_over_direct_call", results.named("indirect_calls").median(lifted) /
                                          results.named("direct_calls").median(lifted)},
        {"compile_time_over_plain_headers", compile_time_ratio(builds)},
    };
    for (const auto& [name, ratio] : summary) {
        fmt::print("{:32} {:.2f}\n", name, ratio);
        report[name] = ratio;
    }
    return report;
}

}  // namespace
}  // namespace ks::bench

int main(int argc, char** argv) try {
    constexpr std::string_view option = "--benchmark_out=";
    // The measurement comes before the arguments are looked at; those without the option's prefix
    // are ignored.
    const std::string report = ks::bench::measure().dump(2) + '\n';
    for (const std::string_view argument : std::span(argv, argc)) {
        if (argument.starts_with(option))
            ks::test::must(ks::write_text(argument.substr(option.size()), report));
    }
} catch (const std::exception& error) {
    fmt::print(stderr, "cpu: {}\n", error.what());
    return 1;
}
