/*
 * Turns one instruction word into one line of shader text. The guard becomes an if, the braces
 * give the statement a scope of its own, and a switch on the operation hands over to the emitter
 * that fills them. Nothing is returned: the text, the usage and a possible failure all collect in
 * the Emitter, so whoever calls this has to look at failure() before using the text.
 */
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

// There is no default case, so a compiler that warns about unhandled enumerators can point out an
// operation added to Op but not here. An operation without a case would leave empty braces and no
// failure.
void emit_statement(Emitter& e, Instruction i) {
    switch (i.op()) {
    case Op::fadd: return mx_emit_fadd(e, i);
    case Op::fmul: return mx_emit_fmul(e, i);
    case Op::ffma: return mx_emit_ffma(e, i);
    case Op::fmnmx: return mx_emit_fmnmx(e, i);
    case Op::mufu: return mx_emit_mufu(e, i);
    case Op::rro: return mx_emit_rro(e, i);
    case Op::f2f: return mx_emit_f2f(e, i);
    case Op::f2i: return mx_emit_f2i(e, i);
    case Op::i2f: return mx_emit_i2f(e, i);
    case Op::i2i: return mx_emit_i2i(e, i);
    case Op::iadd: return mx_emit_iadd(e, i);
    case Op::iadd3: return mx_emit_iadd3(e, i);
    case Op::iscadd: return mx_emit_iscadd(e, i);
    case Op::xmad: return mx_emit_xmad(e, i);
    case Op::imnmx: return mx_emit_imnmx(e, i);
    case Op::lea: return mx_emit_lea(e, i);
    case Op::lea_hi: return mx_emit_lea_hi(e, i);
    case Op::mov: return mx_emit_mov(e, i);
    case Op::isberd: return mx_emit_isberd(e, i);
    case Op::lop: return mx_emit_lop(e, i);
    case Op::lop3: return mx_emit_lop3(e, i);
    case Op::shl: return mx_emit_shl(e, i);
    case Op::shr: return mx_emit_shr(e, i);
    case Op::shf_l:
    case Op::shf_r: return mx_emit_shf(e, i);
    case Op::bfe: return mx_emit_bfe(e, i);
    case Op::bfi: return mx_emit_bfi(e, i);
    case Op::popc: return mx_emit_popc(e, i);
    case Op::flo: return mx_emit_flo(e, i);
    case Op::fset: return mx_emit_fset(e, i);
    case Op::fsetp: return mx_emit_fsetp(e, i);
    case Op::fcmp: return mx_emit_fcmp(e, i);
    case Op::iset: return mx_emit_iset(e, i);
    case Op::isetp: return mx_emit_isetp(e, i);
    case Op::icmp: return mx_emit_icmp(e, i);
    case Op::pset: return mx_emit_pset(e, i);
    case Op::psetp: return mx_emit_psetp(e, i);
    case Op::cset: return mx_emit_cset(e, i);
    case Op::csetp: return mx_emit_csetp(e, i);
    case Op::sel: return mx_emit_sel(e, i);
    case Op::p2r: return mx_emit_p2r(e, i);
    case Op::r2p: return mx_emit_r2p(e, i);
    // Operations that share an emitter are told apart again inside it by i.op(), so a new one
    // added to such a group needs handling there too.
    case Op::hadd2:
    case Op::hmul2:
    case Op::hfma2: return mx_emit_half_arithmetic(e, i);
    case Op::hset2: return mx_emit_hset2(e, i);
    case Op::hsetp2: return mx_emit_hsetp2(e, i);
    case Op::vmnmx: return mx_emit_vmnmx(e, i);
    case Op::vmad: return mx_emit_vmad(e, i);
    case Op::vsetp: return mx_emit_vsetp(e, i);
    case Op::bra:
    case Op::sync:
    case Op::brk:
    case Op::cont: return mx_emit_jump(e, i);
    case Op::brx: return mx_emit_brx(e, i);
    case Op::exit: return mx_emit_exit(e, i);
    case Op::kil: return mx_emit_kil(e, i);
    case Op::bar: return mx_emit_bar(e, i);
    case Op::vote: return mx_emit_vote(e, i);
    case Op::shfl: return mx_emit_shfl(e, i);
    case Op::fswzadd: return mx_emit_fswzadd(e, i);
    case Op::s2r: return mx_emit_s2r(e, i);
    case Op::ald: return mx_emit_ald(e, i);
    case Op::ast: return mx_emit_ast(e, i);
    case Op::ipa: return mx_emit_ipa(e, i);
    case Op::ldc: return mx_emit_ldc(e, i);
    case Op::ldg:
    case Op::stg: return mx_emit_global_access(e, i);
    case Op::ldl:
    case Op::stl:
    case Op::lds:
    case Op::sts: return mx_emit_array_access(e, i);
    case Op::atom:
    case Op::red: return mx_emit_global_atomic(e, i);
    case Op::atoms: return mx_emit_atoms(e, i);
    case Op::suld:
    case Op::sust: return mx_emit_image_access(e, i);
    case Op::tex: return mx_emit_tex(e, i);
    case Op::tld: return mx_emit_tld(e, i);
    case Op::tld4: return mx_emit_tld4(e, i);
    case Op::tmml: return mx_emit_tmml(e, i);
    case Op::txd: return mx_emit_txd(e, i);
    case Op::txq: return mx_emit_txq(e, i);
    case Op::texs: return mx_emit_texs(e, i);
    case Op::tlds: return mx_emit_tlds(e, i);
    case Op::tld4s: return mx_emit_tld4s(e, i);
    // These write nothing, and their line is just an empty pair of braces, after the guard if
    // there is one.
    case Op::nop:
    case Op::ssy:
    case Op::pbk:
    case Op::pcnt: return;
    // The failure is recorded and the braces are still closed, so later instructions can be
    // emitted as usual.
    case Op::pexit:
    case Op::subroutine:
    case Op::untranslated: return e.fail_untranslated(i);
    }
}

}  // namespace

// With guard !p0, an fadd of r1 and r2 into r3 becomes: if (!p0) { float f = F(r1) + F(r2); r3 =
// U(f); }
void mx_emit_instruction(Emitter& e, std::uint32_t word) {
    const Instruction i = e.program()[word];
    // Leaving this early keeps the operands of a dead instruction out of the usage, and an
    // operation that has no translation does no harm here.
    if (i.never_runs())
        return;
    // Must come before the statement: failure messages quote this word, and the search for an
    // image handle starts from it.
    e.move_to(word);
    if (!i.always_runs())
        e.mx_append("if ({}) ", e.predicate(i, field::guard));
    // The scope lets neighbouring lines declare the same local names, such as f, h or tv. The
    // brace is added verbatim because a lone one is not a valid format string.
    e.body().verbatim("{ ");
    emit_statement(e, i);
    e.body().verbatim(" }\n");
}

}  // namespace ks::gfx::shader
