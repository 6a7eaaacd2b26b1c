/*
 * Checks that read_setup_state takes the dump folder, the mods folder and the names of the done
 * steps out of JSON that Python wrote into a scratch folder. Each row pairs a Python expression
 * with the fields expected from it.
 */
#include "launcher/jobs/setup_state.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;

// Python's json module writes the file as another program would: non-ASCII as \u escapes, and
// backslashes doubled.
void python_writes(const Path& file, const std::string& expression) {
    // The expression is pasted into the Python source as it stands, so it must be valid Python
    // that yields a string.
    test::output_of({"python3",
                     {"-c", "import json, sys; open(sys.argv[1], 'w').write(" + expression + ")",
                      file.string()}});
}

TEST(SetupStateFile, ReadsWhatPythonWrote) {
    const struct {
        std::string expression;
        std::string dump, mods;
        std::vector<std::string> done;
    } cases[] = {
        {R"(json.dumps({"done": {"deps": 0.3, "verify": 12.5}, "dump": "/home/zoë/my dümp", "mods_dir": "C:\\games\\dump"}))",
         "/home/zoë/my dümp",
         "C:\\games\\dump",
         {"deps", "verify"}},
        {R"(json.dumps({"dump": None, "done": {}, "mods_dir": 3}))", "", "", {}},
        {R"(json.dumps({"mods_dir": "say \"hi\"\n", "dump": "\U0001F600"}, ensure_ascii=False))",
         "\U0001F600",
         "say \"hi\"\n",
         {}},
        {R"('{"done": {"deps": 0.1,')", "", "", {}},
        {R"('')", "", "", {}},
    };
    for (const auto& row : cases) {
        const test::Scratch scratch;
        python_writes(scratch / "setup_state.json", row.expression);
        // A null, a number in place of text, an empty file and one cut off midway give empty
        // fields and no error: the cut-off row names deps, yet done stays empty.
        const SetupState state = read_setup_state(scratch.path());
        EXPECT_EQ(state.dump, row.dump) << row.expression;
        EXPECT_EQ(state.mods_dir, row.mods) << row.expression;
        EXPECT_EQ(state.done, row.done) << row.expression;
    }
    const SetupState missing = read_setup_state("/no/such/folder");
    EXPECT_TRUE(missing.dump.empty() && missing.done.empty());
}

}  // namespace
}  // namespace ks::launcher
