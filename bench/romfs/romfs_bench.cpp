// The game's calls for romfs files against the system's own, on cached files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/clock.h"
#include "services/fs/fs.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks {
namespace {

// File number i lies in folder i % 50, so each folder holds 1,000 files. The mods take files whose
// number is a multiple of 10, 5,000 in all, in turn over 16 mods.
constexpr int file_count = 50'000, folder_count = 50, mod_count = 16;
// A whole multiple of the 4 MiB piece in `large_reads`, so a pass ends exactly at the end of the
// file after 32 reads.
constexpr std::size_t large_size = 128 << 20;

// The same relative path serves the romfs folder, the mods and the guest's "rom:/" paths: number
// 123 gives data/folder23/file123.dat.
std::string file_name(int number) {
    return fmt::format("data/folder{}/file{}.dat", number % folder_count, number);
}

struct Game {
    // The members are initialised before this body runs, so the environment variables are set and
    // the guest exists by now. The files are written before the mount.
    Game() {
        // A tenth of the files are replaced by one mod or another.
        for (int i = 0; i < file_count; ++i) {
            folder.write("romfs/" + file_name(i), "");
            if (i % 10 == 0)
                folder.write(fmt::format("mods/{}/romfs/{}", i / 10 % mod_count, file_name(i)), "");
        }
        folder.write("romfs/large", std::string(large_size, 'k'));
        fs::fs_install();
        test::console_of([this] { guest.call("nn::fs::MountRom", "rom"); });
        open_file = address_of("nn::fs::OpenFile(nn::fs::FileHandle*, char const*, int)");
        close_file = address_of("nn::fs::CloseFile(nn::fs::FileHandle)");
        read_file = address_of("nn::fs::ReadFile(nn::fs::FileHandle, long, void*, unsigned long)");
    }

    // Looks the handler up by name once, so the timed loops call an address and pay for no look-up
    // by name.
    static core::GuestAddress address_of(const char* name) {
        return core::hostfn_register(name, core::required_handler(name));
    }

    // Throws on a nonzero result, so a handle that comes back belongs to an open file, which the
    // caller has to close.
    std::uint64_t open(const std::string& path) {
        std::uint64_t handle = 0;
        if (guest.call<int>(open_file, &handle, path.c_str(), 1) != 0)
            throw std::runtime_error("cannot open " + path);
        return handle;
    }

    // The order of the members matters: the variables take their paths from the folder, and the
    // guest is constructed after them. Destruction runs the other way, so the folder goes last.
    const test::Scratch folder;
    const test::ScopedEnv data{"KS_DATA", folder.path()};
    const test::ScopedEnv mods{"KS_MODS", folder / "mods"};
    const test::ScopedEnv romfs{"KS_ROMFS", folder / "romfs"};
    const test::ScopedEnv user_data{"KS_USERDATA", folder / "user"};
    test::Guest guest;
    core::GuestAddress open_file, close_file, read_file;
};

// Built at the first call and shared by both benchmarks, so the 55,000 small files are written
// once. Both call it ahead of their timed loops.
Game& the_game() {
    static Game game;
    return game;
}

// The time includes starting and joining the threads. `work` runs once on each of them, at the
// same time, so whatever it shares must bear that.
double seconds_of(int thread_count, const std::function<void()>& work) {
    const auto start = platform::Clock::now();
    std::vector<std::jthread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back(work);
    // Destroying a jthread joins it, so the clock is read after the last thread has ended. Without
    // this line only the starting would be timed.
    threads.clear();
    return std::chrono::duration<double>(platform::Clock::now() - start).count();
}

// Every thread reads the whole file through one handle. Behind a lock, four would fall to a
// quarter of pread.
void large_reads(benchmark::State& state) {
    constexpr std::size_t piece = 4 << 20;
    const int threads = static_cast<int>(state.range(0));
    Game& game = the_game();
    const std::uint64_t handle = game.open("rom:/large");
    const File file = test::must(File::open(game.folder / "romfs/large"));
    const auto time_reads = [&](bool through_guest) {
        // Both sides set up the guest thread and the buffer, though pread needs no guest thread,
        // so that the ratio compares the reads alone.
        return seconds_of(threads, [&] {
            test::GuestThread thread;
            Bytes buffer(piece);
            for (std::size_t at = 0; at < large_size; at += piece) {
                // The offset goes with each call, so the threads share no file position. A short
                // pread counts as a failure, as does -1.
                if (through_guest
                        ? thread.call<int>(game.read_file, handle, at, buffer.data(), piece) != 0
                        : ::pread(file.descriptor(), buffer.data(), piece, at) != piece)
                    throw std::runtime_error("a read has failed");
            }
        });
    };
    // A pass is over within a few time slices, so one interruption would distort a sum.
    std::vector<double> shares;
    for (auto _ : state) {
        const double took = time_reads(true);
        state.SetIterationTime(took);
        // Above 1 the guest's calls are faster: with 10 ms for pread and 12.5 ms for the guest,
        // the share is 0.8.
        shares.push_back(time_reads(false) / took);
    }
    std::ranges::sort(shares);
    state.SetBytesProcessed(state.iterations() * threads * large_size);
    // The median; of 30 sorted shares it is the one at index 15, the upper of the two in the
    // middle.
    state.counters["share_of_pread"] = shares[shares.size() / 2];
}
BENCHMARK(large_reads)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

void opens(benchmark::State& state) {
    Game& game = the_game();
    std::vector<std::string> guest_paths, host_paths;
    // The paths are built ahead, so that formatting them is not timed. The host's path is the
    // romfs file even where a mod has a replacement.
    for (int i = 0; i < file_count; ++i) {
        guest_paths.push_back("rom:/" + file_name(i));
        host_paths.push_back(game.folder / "romfs" / file_name(i));
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double took = seconds_of(1, [&] {
            for (const std::string& path : guest_paths)
                game.guest.call(game.close_file, game.open(path));
        });
        state.SetIterationTime(took);
        ours += took;
        theirs += seconds_of(1, [&] {
            for (const std::string& path : host_paths)
                ::close(::open(path.c_str(), O_RDONLY));
        });
    }
    state.SetItemsProcessed(state.iterations() * file_count);
    // A ratio of the sums over the iterations, where 2 means that the guest's open and close take
    // twice as long as the system's.
    state.counters["times_open"] = ours / theirs;
}
BENCHMARK(opens)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks
