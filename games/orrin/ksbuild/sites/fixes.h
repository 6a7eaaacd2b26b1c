// The places of the game's event, prompt, clock, cinematic and slow-motion fixes.
#pragma once

#include "games/orrin/ksbuild/lifted_text.h"

namespace ks::game {

// A call that the function makes before anything else.
struct EntryHook {
    Address function;
    std::string_view call;
};

constexpr EntryHook event_fix[] = {
    {0x71009a6d1c, "vantors_evfix_deleted(c, c->x[0]);"},
    {0x7100e27e1c, "vantors_evfix_slot(c, c->x[0]);"},
    {0x7100e19d80, "vantors_evfix_test(c);"},
};

// A store to `prompt_field`, which is reported together with a mask.
struct PromptStore {
    Address function;
    Address label;
    std::string_view store;
    std::string_view mask;
};

constexpr std::string_view prompt_field = "c->x[8] + 444ULL";

constexpr PromptStore prompt_fix[] = {
    {0x7100c018b0, 0x7100c01b64, "wrv(a, &c->v[8], 4)", "rd32(c->x[20] + 20ULL)"},
    {0x7100c018b0, 0x7100c01d0c, "wrv(a, &c->v[0], 4)", "rd32(c->x[20] + 20ULL)"},
    {0x7100c02bf0, 0x7100c02d24, "wrv(a, &c->v[8], 4)", "rd32(c->x[20] + 20ULL)"},
    {0x7100c02ecc, 0x7100c02fc4, "wr32(a, (uint32_t)c->x[9])", "0x40"},
    {0x7100c02ecc, 0x7100c03060, "wr32(a, 0U)", "0x10"},
};

// The start of one line, and what takes its place; '@' stands for the old start. A statement in
// front of a label runs when control falls through to it, but not on a branch there.
struct LineEdit {
    Address function;
    std::string_view prefix;
    std::string_view replacement;
};

constexpr LineEdit line_edits[] = {
    // The clock and the presentation at an uncapped rate.
    {0x7100dd1d60, "L_7100dd1d60: {", "if (vantors_uncap_on()) c->x[1] = 1;\n@"},
    {0x7100dd1d60, "L_7100dd1e00: { float t = (float)1.0;",
     "L_7100dd1e00: { float t = vantors_uncap_on() ? vantors_uncap_min() : (float)1.0;"},
    {0x7100dd1d60, "L_7100dd1e14: c->x[8] = (uint32_t)(0U | 0x3f800000ULL);",
     "L_7100dd1e14: if (vantors_uncap_on()) { float m = vantors_uncap_min(); uint32_t b; "
     "memcpy(&b, &m, 4); c->x[8] = b; } else c->x[8] = (uint32_t)(0U | 0x3f800000ULL);"},
    {0x7100dd1d60, "L_7100dd1e30: {  uint64_t a = c->x[19] + 208ULL; wr64(a, c->x[20]);  }",
     "@\nif (vantors_uncap_on()) vantors_uncap_tick(c, vantors_uncap_f(c->x[19] + 200));"},
    {0x7100ed6ca4, "L_7100ed6ca4: {",
     "if (vantors_uncap_on()) { c->x[2] = 0; vantors_uncap_limit(); }\n@"},
    {0x7100dc4f4c, "L_7100dc4f60: {", "if (vantors_uncap_on()) c->x[8] = 0;\n@"},

    // Cinematics.
    {0x7100e322e8, "L_7100e3242c: fcmp",
     "if (vantors_cine_fix_on() && c->v[0].f[0] >= c->v[1].f[0]) "
     "{ vantors_cine_shot_end(c); goto L_7100e3244c; }\n@"},
    {0x7100e322e8, "L_7100e32408: fcmp",
     "if (vantors_cine_fix_on() && c->v[1].f[0] >= c->v[0].f[0]) vantors_cine_last_hold(c);\n@"},
    {0x7100e322e8, "L_7100e327d0: c->x[20] =",
     "if (vantors_cine_fix_on() && vantors_cine_end_early(c)) goto L_7100e32854;\n@"},

    // Slow motion.
    {0x7100b55938, "L_7100b55978: {", "if (vantors_slowmo_fix() >= 2) vantors_slowmo_timer(c);\n@"},
    {0x7100b55938, "L_7100b55b3c: {",
     "if (vantors_slowmo_fix()) "
     "{ if (vantors_slowmo_align(c)) goto L_7100b55ba8; goto L_7100b55b40; }\n@"},
};

}  // namespace ks::game
