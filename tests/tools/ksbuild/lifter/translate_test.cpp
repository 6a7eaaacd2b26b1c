// The exact text, which the game's rewrites match on. What it means is the differential test's
// business.
#include <gtest/gtest.h>

#include "lifter/lift_words.h"

namespace ks::lifter {
namespace {

struct Row {
    std::uint32_t word;
    std::string_view text;
};

void expect_texts(std::initializer_list<Row> rows) {
    for (const auto& [word, text] : rows) {
        EXPECT_EQ(lift_words(word, 0x7100001234, 0x7100001200, 0x7100001240).text, text)
            << std::hex << word;
    }
}

// clang-format off
TEST(Translate, DataProcessing) {
    expect_texts({
        {0xd2800020, "c->x[0] = (uint64_t)(0x1ULL);"},
        {0x72a7f008, "c->x[8] = (uint32_t)(((uint32_t)c->x[8] & ~0xffff0000ULL) | 0x3f800000ULL);"},
        {0xb0000000, "c->x[0] = (uint64_t)(0x7100002000ULL);"},
        {0x910043ff, "c->x[31] = (uint64_t)(c->x[31] + 16ULL);"},
        {0xf100041f, "(void)(adds64(c, c->x[0], ~(uint64_t)1ULL, 1));"},
        {0x31000508, "c->x[8] = (uint32_t)(adds32(c, (uint32_t)c->x[8], 1ULL, 0));"},
        {0x12001c00, "c->x[0] = (uint32_t)((uint32_t)c->x[0] & 0xffULL);"},
        {0xd344fc20, "{ uint64_t s = c->x[1]; uint64_t bot = (0 & ~0xffffffffffffffffULL) | (ror64(s, 4) & 0xffffffffffffffffULL); uint64_t top = 0; c->x[0] = (uint64_t)((top & ~0xfffffffffffffffULL) | (bot & 0xfffffffffffffffULL)); }"},
        {0x2a0803e9, "c->x[9] = (uint32_t)(0U | (uint32_t)c->x[8]);"},
        {0xaa220c20, "c->x[0] = (uint64_t)(c->x[1] | ~(c->x[2] << 3));"},
        {0xeb02003f, "(void)(adds64(c, c->x[1], ~(c->x[2]), 1));"},
        {0x8b2263ff, "c->x[31] = (uint64_t)(c->x[31] + (uint64_t)((uint64_t)c->x[2]));"},
        {0x9b027c20, "c->x[0] = (uint64_t)(0ULL + c->x[1] * c->x[2]);"},
        {0x9ac20820, "c->x[0] = (uint64_t)(c->x[2] ? c->x[1] / c->x[2] : 0);"},
        {0x9a821020, "c->x[0] = (uint64_t)(cond(c, 1) ? c->x[1] : c->x[2]);"},
        {0xfa400a24, "if (cond(c, 0)) (void)adds64(c, c->x[17], ~(uint64_t)0ULL, 1); else set_nzcv(c, 4);"},
    });
}

TEST(Translate, BranchesAndSystem) {
    expect_texts({
        {0x54000040, "if (cond(c, 0)) goto L_710000123c;"},
        {0x54000060, "if (cond(c, 0)) { f_7100001240(c); return; }"},
        {0x54000050, "if (cond(c, 0)) goto L_710000123c;"},  // BC.EQ, as B.EQ
        {0x54000071, "if (cond(c, 1)) { f_7100001240(c); return; }"},
        {0x35fffe63, "if ((uint32_t)c->x[3] != 0) goto L_7100001200;"},
        {0xb60ffe43, "if (((c->x[3] >> 33) & 1) == 0) { f_71000011fc(c); return; }"},
        {0x16000000, "{ f_70f8001234(c); return; }"},
        {0x94000001, "c->x[30] = 0x7100001238ULL; f_7100001238(c);"},
        {0xd63f03c0, "{ uint64_t t = c->x[30]; c->x[30] = 0x7100001238ULL; call_indirect(c, t); }"},
        {0xd65f03c0, "return;"},
        // The authenticating forms, with the A and the B key, as BR, BLR and RET.
        {0xd71f0a11, "{ jt = c->x[16]; goto L_dispatch; }"},  // BRAA x16, x17
        {0xd61f087f, "{ jt = c->x[3]; goto L_dispatch; }"},   // BRAAZ x3
        {0xd73f0d09, "{ uint64_t t = c->x[8]; c->x[30] = 0x7100001238ULL; call_indirect(c, t); }"},
        {0xd63f0d1f, "{ uint64_t t = c->x[8]; c->x[30] = 0x7100001238ULL; call_indirect(c, t); }"},
        {0xd65f0bff, "return;"},  // RETAA
        {0xd65f0fff, "return;"},  // RETAB
        {0xd4000241, "guest_svc(c, 0x12);"},
        {0xd4200000, "guest_trap(\"brk\", 0x7100001234ULL);"},
        {0xd53bd060, "c->x[0] = (uint64_t)(c->tpidr);"},
        {0xd53b4401, "c->x[1] = (uint64_t)((uint64_t)c->fpcr);"},
        {0xd53b00e2, "c->x[2] = (uint64_t)(0x10ULL);"},
        {0xd51b4400, "c->fpcr = (uint32_t)c->x[0];"},
        {0xd51b4420, ";"},
        {0xd5033bbf, "fence_full();"},
        {0xd50339bf, "fence_partial();"},
    });
}

TEST(Translate, LoadsAndStores) {
    expect_texts({
        {0xf9400420, "{  uint64_t a = c->x[1] + 8ULL; c->x[0] = (uint64_t)(rd64(a));  }"},
        {0xf81f0fe0, "{ c->x[31] += (uint64_t)-16LL; uint64_t a = c->x[31]; wr64(a, c->x[0]);  }"},
        {0xa9bf7bfd, "{ c->x[31] += (uint64_t)-16LL; uint64_t a = c->x[31] + (uint64_t)0LL; wr64(a, c->x[29]); wr64(a + 8, c->x[30]);  }"},
        {0xa8c17bfd, "{  uint64_t a = c->x[31] + (uint64_t)0LL; uint64_t t1 = rd64(a), t2 = rd64(a + 8); c->x[29] = (uint64_t)(t1); c->x[30] = (uint64_t)(t2); c->x[31] += (uint64_t)16LL; }"},
        {0xb8627820, "{  uint64_t a = c->x[1] + (((uint64_t)c->x[2]) << 2); c->x[0] = (uint64_t)(rd32(a));  }"},
        {0xbd000800, "{  uint64_t a = c->x[0] + 8ULL; wrv(a, &c->v[0], 4);  }"},
        {0x58000080, "c->x[0] = (uint64_t)(rd64(0x7100001244ULL));"},
        {0x4d40c800, "{ uint64_t a = c->x[0]; v_dup(&c->v[0], rd32(a + 0), 2, 4);  }"},
        {0x4cdfa01f, "{ uint64_t a = c->x[0]; V128 t0 = rdv(a + 0, 16); V128 t1 = rdv(a + 16, 16); c->v[31] = t0; c->v[0] = t1; c->x[0] += 32ULL; }"},
        {0x885ffc08, "{ uint64_t a = c->x[0]; c->ex_addr = a; c->ex_val = rd32(a); c->x[8] = (uint64_t)(c->ex_val); }"},
        {0x8809fc08, "c->x[9] = (uint32_t)(stx32(c, c->x[0], (uint32_t)c->x[8]));"},
        {0x88dffc08, "c->x[8] = (uint64_t)(rd32_acquire(c->x[0]));"},
    });
}

TEST(Translate, FloatingPointAndVectors) {
    expect_texts({
        {0x1e222820, "{ float t = fnan32(c, c->v[1].f[0] + c->v[2].f[0], 1, 2); vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x1e228820, "{ float t = -fnan32(c, c->v[1].f[0] * c->v[2].f[0], 1, 2); vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x1e21c020, "{ float t = fnan32(c, sqrtf(c->v[1].f[0]), 1, 1); vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x1f420c20, "{ double t = fp_fma64(c, c->v[1].df[0], c->v[2].df[0], c->v[3].df[0]); vzero(&c->v[0]); c->v[0].df[0] = t; }"},
        {0x1e2e1000, "{ float t = (float)1.0; vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x1e214020, "{ float t = -c->v[1].f[0]; vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x1e202008, "fcmp(c, (double)c->v[0].f[0], (double)0);"},
        {0x1e380000, "c->x[0] = (uint32_t)(f2s32(trunc((double)c->v[0].f[0])));"},
        {0x1e02c020, "{ float t = (float)(int32_t)(uint32_t)c->x[1] * (float)1.52587890625e-05; vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x1e270120, "{ uint64_t t = (uint32_t)c->x[9]; vzero(&c->v[0]); c->v[0].w[0] = t; }"},
        {0x1e226820, "{ float t = fp_maxmin32(c, c->v[1].f[0], c->v[2].f[0], 0, 1); vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x1ee24020, "{ float t = fnan_dn32(c, half_to_f32(c->v[1].h[0])); vzero(&c->v[0]); c->v[0].f[0] = t; }"},
        {0x4ea11c20, "{ V128 t = c->v[1];  c->v[0] = t; }"},
        {0x0e221c20, "{ V128 t; t.d[1] = 0; { uint64_t a = c->v[1].d[0], b = c->v[2].d[0]; t.d[0] = a & b; }  c->v[0] = t; }"},
        {0x4f000400, "{ c->v[0].d[0] = 0x0ULL; c->v[0].d[1] = 0x0ULL; }"},
        {0x2f001420, "{ c->v[0].d[0] &= ~ 0x100000001ULL; c->v[0].d[1] = 0; }"},
        {0x4ea28420, "v_i3v(&c->v[0], &c->v[1], &c->v[2], I_ADD, 2, 4);"},
        {0x4fa21820, "v_f3e(c, &c->v[0], &c->v[1], &c->v[2], 3, F_MLA, 0, 4);"},
        {0x4e22d420, "v_f3v(c, &c->v[0], &c->v[1], &c->v[2], F_ADD, 0, 4);"},
        {0x7e30d820, "{ float t = fnan32_of(c, c->v[1].f[0] + c->v[1].f[1], c->v[1].f[0], c->v[1].f[1]); vzero(&c->v[0]); c->v[0].f[0] = t; }"},
    });
}
// clang-format on

TEST(Translate, NamesTheClassOfWhatItLeaves) {
    expect_texts({
        {0x00000000, "UNIMPL class0"},
        {0x1200fc00, "UNIMPL bitmask"},
        {0xd69f03e0, "UNIMPL br4"},          // ERET
        {0xd61f0860, "UNIMPL br0"},          // BRAAZ with a modifier
        {0xd53be040, "UNIMPL system"},       // MRS CNTVCT_EL0
        {0xf8a10040, "UNIMPL ldst-atomic"},  // LDADDA and SWPA, next to PRFM
        {0xf8a18040, "UNIMPL ldst-atomic"},
        {0xc8a17c40, "UNIMPL excl-pair"},  // CAS
        {0x1ac24020, "UNIMPL dp2"},        // CRC32B
        {0x1ee22820, "UNIMPL fp16"},
        {0x1e284020, "UNIMPL fp1"},         // FRINT32Z
        {0x4e421420, "UNIMPL simd-copy"},   // FADD of halves, next to DUP
        {0x4f03fe00, "UNIMPL simd-imm"},    // FMOV of halves
        {0x6e30f820, "UNIMPL simd-e"},      // FMAXV
        {0x6f215420, "UNIMPL simd-shift"},  // SLI
    });
}

TEST(LiftWords, AnswersALineOfFourNumbers) {
    EXPECT_EQ(lift_words_line(" \tD61F0200\u2003+10  -8 20 ignored"),
              "BR { jt = c->x[16]; goto L_dispatch; }");
    EXPECT_EQ(lift_words_line("117fffffe 0 -8 20"), "goto L_-8;");
    for (const char* line : {"", "d503201f 0 0", "0xd503201f 0 0 0", "0 8000000000000000 0 0"})
        EXPECT_FALSE(lift_words_line(line)) << line;
}

}  // namespace
}  // namespace ks::lifter
