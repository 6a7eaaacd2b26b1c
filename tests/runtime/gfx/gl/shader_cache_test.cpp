/*
 * Runs small scenes several times over one cache folder and reads what each run reports about its
 * shader stages: compiled, loaded, shared or refused. A test plays a scene, looks at or changes
 * the files it left, then runs again, so the order of runs within a test matters. The fixture
 * starts with no worker threads, which leaves the compiling to the render thread; tests of the
 * workers ask for some. The later tests use the report as a signal too, waiting for a line before
 * they draw or present.
 */
#include "gfx/gl/shaders/pair_programs.h"
#include "tests/runtime/gfx/gl/gl_scene.h"

namespace ks::test {
namespace {

using namespace testing;

constexpr std::string_view uniform_vertices =
    ".stage vertex; ALD.128 R0, attr0; AST.128 position, R0; MOV R4, c[3][0]; ALD R5, attr1; "
    "AST.64 attr0, R4; EXIT";
constexpr std::string_view uniform_fragments =
    ".stage fragment; TEX R0, R4, t0; IPA R0, attr0.x; MOV R1, c[3][0]; EXIT";

// Draws with one program twice: its second attribute is a float, then an integer.
void draw_two_variants(Scene& scene) {
    scene.use({uniform_vertices, uniform_fragments});
    scene.bind_texture(scene.painted(1, 1, [](int, int) { return blue; }));
    scene->command("BindUniformBuffer", vertex, 0, scene.store<float>({1}), 4);
    scene->command("BindUniformBuffer", fragment, 0, scene.store<float>({0.2}), 4);
    // The two draws fill the left and right halves, x 0 to 16 and 16 to 32, so a variant that
    // fails to draw leaves its own half wrong.
    for (const auto& [format, x] : {std::pair(rgba32f, 0), std::pair(rgba8ui, 16)}) {
        const Vertex* corners = scene.store(Scene::corners({{x, 0, 16, 32}}));
        scene.bind_attributes({{rgba32f, corners, 128, 32}, {format, corners, 128, 32}});
        scene->command("DrawArrays", triangle_strip, 0, 4);
    }
    // Red is the vertex stage's uniform 1, passed through attr0.x; green is the fragment uniform,
    // 0.2 * 255 = 51; blue and alpha are what remains of the texel. A stage that read the other
    // stage's buffer would swap red and green.
    scene.expect_picture([](int, int) { return Pixel{255, 51, 255, 255}; });
}

// Gives up silently after a minute, so a caller learns of a timeout only from the checks that come
// after.
void wait_until(const std::function<bool()>& condition) {
    const auto deadline = platform::deadline_after(std::chrono::minutes(1));
    while (!condition() && platform::Clock::now() < deadline)
        platform::sleep_for(std::chrono::milliseconds(5));
}

void wait_for_report(Scene& scene, std::string_view text) {
    wait_until([&] { return scene->device().renderer().report().contains(text); });
}

class ShaderCache : public Test {
protected:
    // Runs of one test share the folder, which is how a later run finds what an earlier one saved.
    // A run returns its printed report for the caller to match.
    std::string run(Switches switches,
                    const std::function<void(Scene&)>& play = draw_two_variants) {
        // emplace leaves a key that is already there, so a test's own setting of either variable
        // wins over these defaults.
        switches.emplace("KS_SHADER_CACHE", cache.path());
        switches.emplace("KS_SHADER_WORKERS", "0");
        return run_scene(switches, play);
    }

    std::vector<Path> binaries() const {
        std::vector<Path> files = must(list_files(cache.path()));
        // variants.txt and pairs.txt lie in the same folder and must not be counted as stages.
        std::erase_if(files, [](const Path& file) { return file.extension() != ".bin"; });
        return files;
    }

    const Scratch cache;
};

TEST_F(ShaderCache, ASecondRunCompilesNothing) {
    // Three stages for two draws: the vertex stage once for each attribute type, and one fragment
    // stage that both share. That makes two pairs.
    expect_lines(run({}), {"3 stages compiled by the driver", "0 loaded, 3 compiled and saved",
                           "pairs.txt.: 0 known at start, 2 added"});
    EXPECT_THAT(cache.read("variants.txt"), MatchesRegex("[0-9a-f]{16} 0 2 0 0 0\n"));
    EXPECT_THAT(cache.read("pairs.txt"), MatchesRegex("(([0-9a-f]{16} [0-9a-f]+ ){2}3\n){2}"));

    // Lines that are no valid pair come first, to show that they neither count as known nor keep
    // the two good lines after them from being read.
    cache.write("pairs.txt", "1 2 3 4\nnonsense\n" + cache.read("pairs.txt"));
    expect_lines(run({}), {"3 stage binaries loaded ahead", " 0 stages compiled by the driver",
                           "pairs.txt.: 2 known at start, 0 added"});
}

TEST_F(ShaderCache, DamagedBinariesAreCompiledAgain) {
    // Without the pair list the next run has no pairs to load ahead, so the binaries are met by
    // the render thread, as the expected line says.
    run({{"KS_NO_PAIR_LIST", "1"}});
    const std::vector<Path> files = binaries();
    ASSERT_EQ(files.size(), 3);
    std::string flipped = cache.read(files[0]);
    // The exclusive or always changes the byte but keeps the file's length, so a check of size
    // alone would not notice. The next file is cut short instead, and the third stays whole: the
    // one that is loaded.
    flipped[flipped.size() / 2] ^= 0x55;
    cache.write(files[0], flipped);
    cache.write(files[1], cache.read(files[1]).substr(0, 100));
    expect_lines(run({}), {"1 loaded, 2 compiled and saved by the render thread, 1 refused"});
}

TEST_F(ShaderCache, StagesAreSharedByCodeAndByText) {
    const auto play = [](Scene& scene) {
        scene.use({passing_vertices, colored_fragments});
        scene.draw(Scene::everywhere, red);
        // An attribute that the stage does not read makes no difference to it.
        const Vertex* corners = scene.store(Scene::corners(Scene::everywhere, green));
        scene.bind_attributes({{rgba32f, corners, 128, 32},
                               {rgba32f, corners, 128, 32, 16},
                               {rgba8ui, corners, 128, 32}});
        scene->command("DrawArrays", triangle_strip, 0, 4);
        scene.use({passing_vertices, colored_fragments});
        scene->command("DrawArrays", triangle_strip, 0, 4);
        scene.expect_picture([](int, int) { return green; });
    };
    // Four stages are asked for and two reach the driver. The others are matched once by machine
    // code, when the same program is set again, and once by text, when the unread third attribute
    // turns integer. A cache setting of 0 also leaves no workers, though three are asked for.
    expect_lines(run({{"KS_SHADER_CACHE", "0"}, {"KS_SHADER_WORKERS", "3"}}, play),
                 {"2 stages compiled by the driver, 1 taken from the cache by machine code, 1 by",
                  "0 loaded, 0 compiled and saved", "shader workers .0."});
    // With sharing off, all four go to the driver. This run does have the fixture's folder, yet it
    // must save nothing there.
    expect_lines(run({{"KS_NO_SHADERCACHE", "1"}}, play), {"4 stages compiled by the driver, 0 "});
    EXPECT_THAT(binaries(), IsEmpty());
}

TEST_F(ShaderCache, WorkersCompileTheVariantsOfEarlierRuns) {
    run({{"KS_NO_PAIR_LIST", "1"}});
    // Only the binaries go; variants.txt stays. The workers therefore know the integer variant but
    // have to compile it, as they do the other two stages.
    for (const Path& file : binaries())
        must(remove_file(cache / file));
    const auto play = [](Scene& scene) {
        scene.use({uniform_vertices, uniform_fragments});
        // Waiting before the first draw is what makes the count of 0 compiled by the driver
        // certain; otherwise the draw could overtake the workers.
        wait_for_report(scene, "3 stages queued, 3 done");
        draw_two_variants(scene);
    };
    expect_lines(run({{"KS_SHADER_WORKERS", "2"}}, play),
                 {"1 known at start, 1 of them queued", "3 done .3 compiled and saved",
                  " 0 stages compiled by the driver"});
}

TEST_F(ShaderCache, WorkersPrepareWholeProgramsOnce) {
    const Switches switches = {{"KS_SHADER_WORKERS", "1"}, {"KS_PAIR_WARM", "2"}};
    // Once the game is under way, setting shaders returns only when they are ready.
    const auto play = [](Scene& scene) {
        gfx::nvn_set_presented_frames(300);
        scene.use({passing_vertices, colored_fragments});
        // Read before any draw of the scene, so the warm draw must have been done by the time the
        // shaders were set.
        EXPECT_THAT(scene->device().renderer().report(), HasSubstr("1 warm draws"));
        scene.draw(Scene::everywhere, red);
        present(scene);
    };
    expect_lines(run(switches, play),
                 {"0 from pairs.txt . 1 programs handed over", " 0 stages compiled by the driver",
                  "0 known at start, 1 added"});
    // The first run wrote the pair to pairs.txt, so this time the workers get it from the list and
    // setting the shaders hands over nothing new.
    expect_lines(run(switches, play), {"1 programs known by their machine code",
                                       "1 from pairs.txt . 0 programs handed over"});
}

TEST_F(ShaderCache, APresentIsHeldWhileTheWorkersCompile) {
    // A pipe in place of the fragment stage's binary stops the worker until it is opened.
    run({{"KS_SHADER_WORKERS", "1"}}, [](Scene& scene) {
        // Setting the fragment stage alone leaves exactly one binary, so the first file found
        // below is surely that stage's.
        scene.use({colored_fragments});
        wait_for_report(scene, "1 stages queued, 1 done");
    });
    const Path pipe = cache / binaries().at(0);
    must(remove_file(pipe));
    output_of({"mkfifo", {pipe}});

    const auto play = [&](Scene& scene) {
        scene.use({passing_vertices, colored_fragments});
        // The vertex stage is done and the fragment stage is stuck on the pipe, so the present
        // below begins with one job outstanding.
        wait_for_report(scene, "2 stages queued, 1 done");
        const std::jthread release([&] {
            // The pipe is opened only once some hold time is on record, which proves that the
            // present was really waiting; the frame count of 0 shows that it had not gone through.
            wait_until([&] { return scene->device().renderer().hold_time().count() > 0; });
            EXPECT_EQ(gfx::nvn_presented_frames(), 0);
            must(File::create(pipe));
        });
        present(scene, 2);
    };
    expect_lines(run({{"KS_SHADER_WORKERS", "1"}}, play),
                 {"held the present of frame 1 for .* .1 jobs", "shader preparation: 1 times"});
}

TEST_F(ShaderCache, PairProgramsKeepTheirStagesBuffersApart) {
    // The first run links both pairs and the second, over the same folder, finds them on disk.
    expect_lines(run({{"KS_PAIR", "1"}}), {"0 loaded from disk, 2 linked here, 0 not linkable"});
    expect_lines(run({{"KS_PAIR", "2"}}), {"2 loaded from disk, 0 linked here.* 2 draws used one"});
    // Only whole names with a number are renamed: CB3, c12[, s0[ and SB0. The others stay: abc12[
    // has its c inside a word, c[ has no number, a.c1[ follows a dot and c3 has no bracket.
    EXPECT_EQ(gfx::gl::rename_fragment_blocks("x buffer CB3 c12[s0[abc12[ c[ a.c1[ c3 buffer SB0"),
              "x buffer FB3 K12[Q0[abc12[ c[ a.c1[ c3 buffer TB0");
}

}  // namespace
}  // namespace ks::test
