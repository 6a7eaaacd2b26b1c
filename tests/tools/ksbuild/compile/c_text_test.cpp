/*
 * Pins down what two scans of lifted C text find and what they pass over, on small inputs.
 */
#include "compile/c_text.h"

#include <gmock/gmock.h>

namespace ks::compile {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

TEST(LiftedText, FindsQuotedIncludesOnly) {
    // The form with no blank before the quote, the empty name and the name cut off by the end of
    // the text are passed over too.
    EXPECT_THAT(quoted_includes("#include \"a.h\"\n"
                                "  # \tinclude\t\"sub/b.h\" // \"c.h\"\r\n"
                                "#include <d.h>\n"
                                "#include\"e.h\"\n"
                                "#include \"\"\n"
                                "// #include \"f.h\"\n"
                                "#include \"cut"),
                ElementsAre("a.h", "sub/b.h"));
}

TEST(LiftedText, CountsTheLinesOfEachDefinition) {
    // A definition ends at a brace in the first column. The indented brace in f_1 is therefore a
    // line of the body, as is the blank one, which makes 3.
    EXPECT_THAT(lifted_functions("void declared(Ctx *c);\n"
                                 "void f_1(Ctx *c) {\n  a;\n\n  }\n} /* f_1 */\n"
                                 "void wrapper(Ctx *c) { u_2(c, 0); }\n"
                                 "static void u_2(Ctx *c, uint64_t rp) {\n}\n"
                                 "void trailing_blank(Ctx *c) { \n}\n"
                                 "void unfinished(Ctx *c) {\n"),
                ElementsAre(FieldsAre("void f_1(Ctx *c)", 3),
                            FieldsAre("static void u_2(Ctx *c, uint64_t rp)", 0)));
}

}  // namespace
}  // namespace ks::compile
