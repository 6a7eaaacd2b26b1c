/*
 * Writes GLSL for the instructions that look across the lanes of a warp, and for reading special
 * registers. use_warp decides between OpenGL's ballot extension, Vulkan subgroups and a warp of a
 * single lane, and the emitters choose their text by its answer. Host subgroups may be wider than
 * 32 lanes, so each run of 32 stands for one warp. Vulkan fragments shuffle within their quad
 * instead, through the `mq_` values of a block.
 */
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

// How the 32 lanes of a warp are had on the host.
enum class Warp { opengl, subgroup, one_lane };

// Asking requests the extensions.
Warp use_warp(Emitter& e) {
    if (!e.program().vulkan())
        return Warp::opengl;
    if (e.program().input().one_lane_warp)
        return Warp::one_lane;
    e.used().subgroups = true;
    return Warp::subgroup;
}

// In Vulkan a fragment's lane is its place in its quad.
std::string_view lane_index(Emitter& e) {
    // Comes before use_warp so that a fragment stage does not request subgroups just for this. The
    // pixel at (3, 2) is lane 1, and the one at (3, 3) is lane 3.
    if (e.program().is_vulkan(Stage::fragment))
        return "((uint(gl_FragCoord.x) & 1u) | (uint(gl_FragCoord.y) & 1u) << 1)";
    switch (use_warp(e)) {
    case Warp::opengl: return "gl_SubGroupInvocationARB";
    case Warp::subgroup: return "gl_SubgroupInvocationID";
    default: return "0u";
    }
}

// Declares sv, the value; tid and src, this lane and the one to read; ib, whether that is in
// bounds.
void write_shuffle_lanes(Emitter& e, Instruction i) {
    namespace shuffle = field::shuffle;
    // `seg` holds the bits of the lane number that stay fixed, which cuts the warp into groups,
    // and `mx` is the bound within the group. In the first mode, lane 6 with seg = 28, cl = 31 and
    // sa = 3 gets mn = 4, mx = 7 and src = 7. The comparisons are signed because `tid - sa` can
    // fall below zero: lane 2 with sa = 3 gives -1, which is out of bounds.
    constexpr std::string_view modes[] = {
        "uint mn = tid & seg; mx = mn | (cl & ~seg); src = (sa & ~seg) | mn; ib = int(src) <= "
        "int(mx);",
        "mx = (tid & seg) | (cl & ~seg); src = tid - sa; ib = int(src) >= int(mx);",
        "mx = (tid & seg) | (cl & ~seg); src = tid + sa; ib = int(src) <= int(mx);",
        "mx = (tid & seg) | (cl & ~seg); src = tid ^ sa; ib = int(src) <= int(mx);",
    };
    e.mx_append(
        "uint sv = {}, sa = {}, sb = {}, tid = {} & 31u, seg = (sb >> 8) & 31u, cl = sb & 31u, mx, "
        "src; bool ib; {}",
        e.a(i), i.has(shuffle::lane_is_immediate) ? literal(i[shuffle::lane]) : e.b(i),
        i.has(shuffle::control_is_immediate) ? literal(i[shuffle::control]) : e.c(i), lane_index(e),
        modes[i[shuffle::mode]]);
}

constexpr unsigned stage_bit(Stage stage) { return 1u << static_cast<unsigned>(stage); }

struct SpecialRegister {
    unsigned number;
    std::string_view elsewhere;
    unsigned stages = 0;
    std::string_view in_those_stages{};
};

constexpr unsigned compute = stage_bit(Stage::compute);
constexpr std::string_view one = "0x3f800000u";

// A row without stages gives its first text everywhere. The empty text of 0x24 makes S2R fail in a
// compute stage, while other stages read zero.
constexpr SpecialRegister special_registers[] = {
    {0x11, "0u", stage_bit(Stage::tess_control), "uint(gl_InvocationID)"},
    {0x12, one},
    {0x13, "0u", stage_bit(Stage::fragment), "(gl_HelperInvocation ? 0xffffffffu : 0u)"},
    {0x1c, "0u"},
    {0x1d, "0x00ff0000u", stage_bit(Stage::tess_control) | stage_bit(Stage::tess_evaluation),
     "(uint(gl_PatchVerticesIn) << 16)"},
    {0x1e, one},
    {0x1f, one},
    {0x20, "0u", compute,
     "(gl_LocalInvocationID.x | (gl_LocalInvocationID.y << 16) | (gl_LocalInvocationID.z << 26))"},
    {0x21, "0u", compute, "gl_LocalInvocationID.x"},
    {0x22, "0u", compute, "gl_LocalInvocationID.y"},
    {0x23, "0u", compute, "gl_LocalInvocationID.z"},
    {0x24, "0u", compute, ""},
    {0x25, "0u", compute, "gl_WorkGroupID.x"},
    {0x26, "0u", compute, "gl_WorkGroupID.y"},
    {0x27, "0u", compute, "gl_WorkGroupID.z"},
    {0x50, "0u"},
    {0x52, "0u"},
};

constexpr unsigned lane_id_register = 0x00;
constexpr unsigned first_lane_mask_register = 0x38;

struct LaneMask {
    std::string_view relation;
    std::string_view of_lane_zero;
};

// In the order of the registers from 0x38 on. The second text is the mask as lane 0 of a warp sees
// it, for when there is no other lane.
constexpr LaneMask lane_masks[] = {
    {"Eq", "1u"}, {"Lt", "0u"}, {"Le", "1u"}, {"Gt", "0xfffffffeu"}, {"Ge", "0xffffffffu"}};

std::string lane_mask(Emitter& e, const LaneMask& mask) {
    switch (use_warp(e)) {
    case Warp::opengl: return fmt::format("uint(gl_SubGroup{}MaskARB)", mask.relation);
    case Warp::subgroup:
        // The mask is a vector of 32-bit words. Lane 40 of a wide subgroup needs word 1, the one
        // with its own warp.
        return fmt::format("gl_Subgroup{}Mask[gl_SubgroupInvocationID >> 5]", mask.relation);
    default: return std::string(mask.of_lane_zero);
    }
}

// Empty for an unknown one.
std::string special_register(Emitter& e, unsigned number) {
    if (number == lane_id_register)
        return e.program().vulkan() ? fmt::format("({} & 31u)", lane_index(e))
                                    : std::string(lane_index(e));
    // The subtraction is unsigned, so a number below 0x38 wraps to a huge one and fails too. 0x38
    // to 0x3c pass.
    if (number - first_lane_mask_register < std::size(lane_masks))
        return lane_mask(e, lane_masks[number - first_lane_mask_register]);
    for (const SpecialRegister& special : special_registers) {
        if (special.number == number) {
            const bool applies = has_bit(special.stages, e.program().stage_number());
            return std::string(applies ? special.in_those_stages : special.elsewhere);
        }
    }
    return {};
}

}  // namespace

void mx_emit_vote(Emitter& e, Instruction i) {
    struct Mode {
        std::string_view of_ballots;
        std::string_view opengl;
    };
    constexpr Mode equal{"vb == 0u || vb == va", "allInvocationsEqualARB(vp)"};
    constexpr Mode modes[] = {
        {"vb == va", "allInvocationsARB(vp)"}, {"vb != 0u", "anyInvocationARB(vp)"}, equal, equal};

    // The ballot is stored in a variable before anything is assigned, since the result may go to
    // the same predicate that is read here.
    const std::string vote = e.predicate(i, field::condition);
    const Warp warp = use_warp(e);
    if (warp == Warp::opengl) {
        e.mx_append("bool vp = {};", vote);
    } else if (warp == Warp::one_lane) {
        // One lane makes a ballot of bit 0 alone, so the formulas on `vb` and `va` hold unchanged.
        e.mx_append("uint vb = {} ? 1u : 0u, va = 1u;", vote);
    } else {
        e.mx_append("uint vb = subgroupBallot({0}){1}, va = subgroupBallot(true){1};", vote,
                    "[gl_SubgroupInvocationID >> 5]");
    }
    const Mode& mode = modes[i[field::vote_mode]];
    e.set_predicate(i[field::vote_predicate], warp == Warp::opengl ? mode.opengl : mode.of_ballots);
    e.mx_append(" {} = {};", e.dest(i), warp == Warp::opengl ? "uint(ballotARB(vp))" : "vb");
}

void mx_emit_shfl(Emitter& e, Instruction i) {
    if (!e.program().vulkan())
        return e.mx_fail("SHFL", "warp shuffle (OpenGL target)");
    write_shuffle_lanes(e, i);

    const bool in_quad = e.program().is(Stage::fragment);
    std::string_view result = "ib ? sh : sv";
    // The zero register is zero in every lane, and find_quad_blocks records no quad values for it.
    if (in_quad && i[field::a] == zero_register) {
        e.mx_append(" uint sh = 0u;");
    } else if (in_quad) {
        // Lanes of a quad differ in bit 0 across and bit 1 down, so the exclusive or names the
        // neighbour: lane 2 reading lane 3 gives 1 and takes `.x`. Zero is the lane itself, which
        // has its value in `sv`.
        e.mx_append(
            " uint m = (src ^ tid) & 3u, sh = m == 1u ? mq_{0}.x : m == 2u ? mq_{0}.y : m == 3u ? "
            "mq_{0}.z : sv;",
            e.a(i));
    } else if (use_warp(e) == Warp::subgroup) {
        // Keeps the read within this warp: lane 40 asking for lane 3 reads 32 + 3 = 35.
        e.mx_append(
            " uint sh = subgroupShuffle(sv, (src & 31u) | (gl_SubgroupInvocationID & ~31u));");
    } else {
        result = "sv";
    }
    e.mx_append(" {} = {};", e.dest(i), result);
    e.set_predicate(i[field::result_predicate], "ib");
}

void mx_emit_fswzadd(Emitter& e, Instruction i) {
    if (i.has(field::cc))
        return e.mx_fail("FSWZADD", "FSWZADD with CC");
    // Lane 0 of the quad takes the top two bits of the pattern, lane 3 the bottom two.
    e.mx_append("uint q = ({}u >> ((3u - ({} & 3u)) << 1)) & 3u;", i[field::fswzadd_pattern],
                lane_index(e));
    // The codes 0 to 3 give A + B, B - A, A - B and B. Pattern 0x99 is 10 01 10 01 in binary, so
    // lane 0 gets A - B and lane 1 gets B - A.
    e.mx_append(
        " float f = F({}) * vec4(1.0, -1.0, 1.0, 0.0)[q] + F({}) * vec4(1.0, 1.0, -1.0, 1.0)[q];",
        e.a(i), e.b(i));
    finish_float(e, i, {});
}

void mx_emit_s2r(Emitter& e, Instruction i) {
    const std::string value = special_register(e, i[field::special_register]);
    if (value.empty())
        return e.mx_fail("S2R", "special register 0x{:x}", i[field::special_register]);
    e.mx_append("{} = {};", e.dest(i), value);
}

}  // namespace ks::gfx::shader
