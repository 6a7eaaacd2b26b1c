/*
 * Checks what the lift finds in a small driver that is assembled for the test: the table of NVN
 * procs, the addresses written to a header, and the roots a text names. Expected addresses are
 * read back from the module's labels. The failure tests spoil one piece of the driver's source, or
 * one line of roots, and compare the whole error text. They go through header_for, which parses
 * the image, then the roots, then builds the header, so an error from one of these steps comes out
 * unchanged.
 */
#include <gmock/gmock.h>

#include "base/text.h"
#include "sdklift/nvn_addresses.h"
#include "sdklift/nvn_procs.h"
#include "sdklift/roots.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/assembled/assembled_module.h"
#include "tests/tools/ksbuild/sdklift/driver_fixture.h"

namespace ks::sdklift {
namespace {

using test::AssembledModule;
using test::must;
using testing::ElementsAre;
using testing::EndsWith;

Result<std::string> header_for(const AssembledModule& sdk, std::string_view roots) {
    const SdkImage image = KS_TRY(SdkImage::parse(sdk.elf()));
    return nvn_address_header(image.module(), KS_TRY(parse_roots(roots, image, {})).names);
}

TEST(NvnProcs, ListsTheTableThatTheLookUpSearches) {
    const AssembledModule sdk(older_driver);
    const nvn_procs::ProcTable table = must(nvn_procs::run(sdk.module()));
    const auto line = [&](const char* label, const char* name) {
        return fmt::format("addr {:x} {}", sdk[label], name);
    };
    EXPECT_THAT(nvn_procs::listing_lines(table, {}),
                ElementsAre(line("get_integer", "nvnDeviceGetInteger"),
                            line("alignment", "nvnTextureBuilderGetStorageAlignment"),
                            line("class", "nvnTextureBuilderGetStorageClass"),
                            line("size", "nvnTextureBuilderGetStorageSize")));

    // Names that are asked for come back in the order asked. An unknown one becomes a # line in
    // its place, not an error.
    const std::string asked[] = {"nvnNope", "nvnDeviceGetInteger"};
    EXPECT_THAT(
        nvn_procs::listing_lines(table, asked),
        ElementsAre("# nvnNope: not in this sdk", line("get_integer", "nvnDeviceGetInteger")));
}

TEST(NvnAddresses, NameTheRootsAndTheDriversObjects) {
    const AssembledModule sdk(older_driver);
    const auto define = [&](const char* name, const char* label) {
        return fmt::format("#define SDKA_{} 0x{:x}ull\n", name, sdk[label]);
    };
    // Without an nvn root the header ends with the one define for the named method; the driver's
    // objects are not looked for.
    constexpr std::string_view method = "vmethod N12_GLOBAL__N_115NvRmNvgpuDeviceE 8 open\n";
    EXPECT_THAT(must(header_for(sdk, method)), EndsWith("*/\n" + define("open", "method")));

    // One nvn root brings in the driver's objects too. The method is asked for first but printed
    // second, so the output does not follow the order of the roots. The two Raw procs are absent
    // from this driver and are defined as 0 instead of failing. The count 0x12 is the 18 of "52 *
    // 18" in the driver's source.
    EXPECT_THAT(
        must(header_for(sdk, fmt::format("{}nvn nvnTextureBuilderGetStorageClass", method))),
        EndsWith("*/\n" + define("nvnTextureBuilderGetStorageClass", "class") +
                 define("open", "method") +
                 "#define SDKA_nvnTextureBuilderGetRawStorageClass 0ull\n"
                 "#define SDKA_nvnTextureGetRawStorageClass 0ull\n" +
                 define("chip_descriptor", "chip") + "#define SDKA_format_count 0x12ull\n" +
                 define("format_table", "formats") + define("texture_layout", "layout") +
                 define("vt_hal_gm200", "hal_vtable") +
                 define("vt_nvgpu_device", "device_vtable")));
}

TEST(NvnAddresses, SayWhatIsMissingOrAmbiguous) {
    constexpr std::string_view no_table = "sdk.elf: no NVN proc table found (not nnSdk 13.3.2?)";
    constexpr std::string_view no_data =
        "sdk.elf: NVN format table or Tegra X1 descriptor not found";
    // Renaming GetStorageClass hides the whole table, while renaming GetStorageSize leaves the
    // table found and fails later, when that proc is needed.
    const struct {
        std::string_view from, to, error;
    } cases[] = {
        {"\"DeviceGetInteger", "\"DeviceGetInteger2", no_table},
        {".quad get_integer", ".quad 0", no_table},
        {"GetStorageClass", "GetStorageZone", no_table},
        {"GetStorageSize", "GetStorageSpan",
         "nvnTextureBuilderGetStorageSize: not in this sdk's proc table"},
        {"chip_name, 300", "chip_name, 299", no_data},
        {"ldr x1, [x1, :lo12:formats_slot]", "nop", no_data},
        {"    bl ", "    b ", "nvnTextureBuilderGetStorageSize: no call"},
        {"52 * 18", "52 * 1024", "NVN format table: no end"},
        {"0, names, hal_info", "0, 0, hal_info",
         "sdk.elf: no single vtable for 28NvRmGpu_HwHalFunctions_GM200"},
    };
    for (const auto& [from, to, error] : cases) {
        const AssembledModule sdk(replace_all(older_driver, from, to));
        // The root asked for is intact in most cases. The error still appears, because an nvn root
        // also makes the header look for the driver's objects.
        EXPECT_EQ(test::error_of(header_for(sdk, "nvn nvnDeviceGetInteger")), error) << from;
    }
}

TEST(Roots, RefuseLinesThatCannotBeMeant) {
    const AssembledModule sdk(older_driver);
    // The text after # is dropped, so the first line is a lone "cut". Addresses are bare
    // hexadecimal: 0x220 fails at its x, and a 1 with sixteen zeros is 2^64, one more than 64 bits
    // hold. 222 is not a multiple of four, as an instruction's address must be. FFFFFFFFFFFFFFFC
    // is one, but adding the four bytes of an instruction wraps it to 0, so a range check must not
    // compute that end.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  cut  # what?", "sdklift_roots.txt: cut needs more words"},
        {"vmethod 4Nope", "sdk.elf: no single vtable for 4Nope"},
        {"vmethod N12_GLOBAL__N_115NvRmNvgpuDeviceE +10 x",
         "sdklift: N12_GLOBAL__N_115NvRmNvgpuDeviceE ++10 is not a code slot"},
        {"nvn nvnNope", "nvnNope: not in this sdk's proc table"},
        {"addr 0x220", "invalid digit found in string"},
        {"addr +", "invalid digit found in string"},
        {"addr 10000000000000000", "number too large to fit in target type"},
        {"addr 222", "sdklift_roots.txt: addr 222 is not in the code of sdk.elf"},
        {"addr FFFFFFFFFFFFFFFC",
         "sdklift_roots.txt: addr FFFFFFFFFFFFFFFC is not in the code of sdk.elf"},
    };
    for (const auto& [line, error] : cases)
        EXPECT_EQ(test::error_of(header_for(sdk, line)), error);
}

}  // namespace
}  // namespace ks::sdklift
