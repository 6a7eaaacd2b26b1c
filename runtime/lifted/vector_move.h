// Vector instructions that move lanes without computing: duplicates, permutations, table lookups
// and the interleaving loads and stores.
#pragma once

#include "lanes.h"
#include "memory.h"

static inline void v_dup(V128* d, uint64_t value, int size, int count) {
    vec_store(d, vec_splat(value, size), size, count);
}

// `kind` is 1 BSL, 2 BIT or 3 BIF.
static inline void v_bitsel(V128* d, const V128* n, const V128* m, int kind, int q) {
    const Vec old = vec_of(d), a = vec_of(n), b = vec_of(m);
    vec_store_q(d, kind == 1 ? vec_select(old, a, b) : vec_select(kind == 2 ? b : ~b, a, old), q);
}

// `kind` is 1 UZP1, 2 TRN1 or 3 ZIP1, and 4 more for UZP2, TRN2 and ZIP2.
static inline void v_perm(V128* d, const V128* n, const V128* m, int kind, int size, int count) {
    const Vec a = vec_of(n), b = vec_of(m);
    const int part = kind >> 2, q = count << size == 16;
    Vec result;
    switch (kind & 3) {
    case 1: result = vec_unzip_q(a, b, part, size, q); break;
    case 2: result = vec_transpose(a, b, part, size); break;
    default:
        result = vec_zip(a, b, part && q, size);
        if (part && !q)
            result = vec_zip(result, result, 1, 3);
    }
    vec_store_q(d, result, q);
}

#define KS_FOLLOWING(i, n, first) (i + first)
#define KS_EXTRACT(first)                                       \
    case first:                                                 \
        return (Vec)__builtin_shufflevector((U8x16)a, (U8x16)b, \
                                            KS_SOURCES_16(KS_FOLLOWING, 0, 16, first));
#define KS_EXTRACT_4(first) \
    KS_EXTRACT(first) KS_EXTRACT(first + 1) KS_EXTRACT(first + 2) KS_EXTRACT(first + 3)

// Sixteen bytes of `a` followed by `b`, from byte `first` on.
static inline Vec vec_extract(Vec a, Vec b, int first) {
    switch (first) {
        KS_EXTRACT_4(0)
        KS_EXTRACT_4(4)
        KS_EXTRACT_4(8)
        KS_EXTRACT_4(12)
    default: __builtin_unreachable();
    }
}

static inline void v_ext(V128* d, const V128* n, const V128* m, int first, int q) {
    const Vec a = vec_of(n), b = vec_of(m);
    vec_store_q(d, vec_extract(q ? a : vec_zip(a, b, 0, 3), b, first), q);
}

// The byte of `table` that the low four bits of each index name.
static inline Vec vec_look_up(Vec table, U8x16 indices) {
    U8x16 found;
#ifdef __SSSE3__
    typedef char Chars __attribute__((vector_size(16)));
    found = (U8x16)__builtin_ia32_pshufb128((Chars)table, (Chars)(indices & 15));
#else
    for (int i = 0; i < 16; i++)
        found[i] = ((U8x16)table)[indices[i] & 15];
#endif
    return (Vec)found;
}

// TBL, or TBX when an index beyond the table is to `keep` the old byte. Takes register numbers.
static inline void v_tbl(Ctx* c, int d, int n, int registers, int m, int q, int keep) {
    const U8x16 indices = (U8x16)vec_of(&c->v[m]);
    Vec result = keep ? vec_of(&c->v[d]) : (Vec){0};
    for (int i = 0; i < registers; i++) {
        const Vec found = vec_look_up(vec_of(&c->v[(n + i) % 32]), indices);
        result = vec_select((Vec)(indices >> 4 == (uint8_t)i), found, result);
    }
    vec_store_q(&c->v[d], result, q);
}

// LD2, LD3 and LD4: member i of every structure in memory goes to register `first` + i.
static inline void v_ldn(Ctx* c, uint64_t address, int first, int members, int size, int q) {
    const int register_bytes = 8 << q;
    V128 loaded[4];
    for (int i = 0; i < members; i++)
        loaded[i] = rdv(address + i * register_bytes, register_bytes);
    const int lanes = register_bytes >> size;
    for (int member = 0; member < members; member++) {
        V128 result = {{0, 0}};
        for (int lane = 0; lane < lanes; lane++) {
            const int element = lane * members + member;
            vset(&result, size, lane, vget(&loaded[element / lanes], size, element % lanes));
        }
        c->v[(first + member) % 32] = result;
    }
}

// ST2, ST3 and ST4.
static inline void v_stn(Ctx* c, uint64_t address, int first, int members, int size, int q) {
    const int register_bytes = 8 << q, lanes = register_bytes >> size;
    for (int i = 0; i < members; i++) {
        V128 stored = {{0, 0}};
        for (int lane = 0; lane < lanes; lane++) {
            const int element = i * lanes + lane;
            const V128* source = &c->v[(first + element % members) % 32];
            vset(&stored, size, lane, vget(source, size, element / members));
        }
        wrv(address + i * register_bytes, &stored, register_bytes);
    }
}
