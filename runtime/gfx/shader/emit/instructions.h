// The emitters, by the file that holds them. Each appends one instruction's statement or fails.
#pragma once

#include "gfx/shader/emit/emitter.h"

namespace ks::gfx::shader {

// The whole line for the instruction at `word`: its guard, and its statement in braces.
void mx_emit_instruction(Emitter& e, std::uint32_t word);

using Emit = void(Emitter& e, Instruction i);

// float.cpp
Emit mx_emit_fadd, mx_emit_fmul, mx_emit_ffma, mx_emit_fmnmx, mx_emit_mufu, mx_emit_rro;

// convert.cpp
Emit mx_emit_f2f, mx_emit_f2i, mx_emit_i2f, mx_emit_i2i;

// integer.cpp
Emit mx_emit_iadd, mx_emit_iadd3, mx_emit_iscadd, mx_emit_xmad, mx_emit_imnmx, mx_emit_lea,
    mx_emit_lea_hi, mx_emit_mov, mx_emit_isberd;

// bits.cpp
Emit mx_emit_lop, mx_emit_lop3, mx_emit_shl, mx_emit_shr, mx_emit_shf, mx_emit_bfe, mx_emit_bfi,
    mx_emit_popc, mx_emit_flo;

// predicates.cpp
Emit mx_emit_fset, mx_emit_fsetp, mx_emit_fcmp, mx_emit_iset, mx_emit_isetp, mx_emit_icmp,
    mx_emit_pset, mx_emit_psetp, mx_emit_cset, mx_emit_csetp, mx_emit_sel, mx_emit_p2r, mx_emit_r2p;

// half.cpp
Emit mx_emit_half_arithmetic, mx_emit_hset2, mx_emit_hsetp2;

// video.cpp
Emit mx_emit_vmnmx, mx_emit_vmad, mx_emit_vsetp;

// jumps.cpp
Emit mx_emit_jump, mx_emit_brx, mx_emit_exit, mx_emit_kil, mx_emit_bar;

// warp.cpp
Emit mx_emit_vote, mx_emit_shfl, mx_emit_fswzadd, mx_emit_s2r;

// attributes.cpp
Emit mx_emit_ald, mx_emit_ast, mx_emit_ipa;

// memory.cpp
Emit mx_emit_ldc, mx_emit_global_access, mx_emit_array_access, mx_emit_global_atomic, mx_emit_atoms;

// images.cpp
Emit mx_emit_image_access;

// textures.cpp
Emit mx_emit_tex, mx_emit_tld, mx_emit_tld4, mx_emit_tmml, mx_emit_txd, mx_emit_txq;

// textures_short.cpp
Emit mx_emit_texs, mx_emit_tlds, mx_emit_tld4s;

// The tail of a statement that leaves its result in `f`: saturation, the write, the condition code.
void finish_float(Emitter& e, Instruction i, const field::FloatLayout& layout,
                  bool as_half = false);

}  // namespace ks::gfx::shader
