// Real programs that nobody here wrote, on their own workloads: bzip2 on the files that its source
// package tests itself with, and Lua on a script. Their sources come from bench/cpu/programs/fetch;
// PROGRAMS names the folder.
#include <bzlib.h>
#include <string.h>

#include "../kernels/kernel.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#define KS_QUOTED(text) #text
#define KS_TEXT(text) KS_QUOTED(text)

// The package's own test: each sample, compressed at the level of its number, is the .bz2 file
// beside it, which decompresses to the sample again.
#define KS_EMBED(name, file)                                                      \
    ".section .rodata\n.balign 16\n.hidden " name "\n.hidden " name "_end\n" name \
    ":\n.incbin \"" KS_TEXT(PROGRAMS) "/bzip2/" file "\"\n" name "_end:\n.previous\n"
__asm__(KS_EMBED("sample1_ref", "sample1.ref") KS_EMBED("sample1_bz2", "sample1.bz2")
            KS_EMBED("sample2_ref", "sample2.ref") KS_EMBED("sample2_bz2", "sample2.bz2")
                KS_EMBED("sample3_ref", "sample3.ref") KS_EMBED("sample3_bz2", "sample3.bz2"));

extern "C" const char sample1_ref[], sample1_ref_end[], sample1_bz2[], sample1_bz2_end[],
    sample2_ref[], sample2_ref_end[], sample2_bz2[], sample2_bz2_end[], sample3_ref[],
    sample3_ref_end[], sample3_bz2[], sample3_bz2_end[];

// Without the C library's files, bzip2 reports a broken invariant here.
extern "C" void bz_internal_error(int code) { __builtin_trap(); }

namespace {

struct Sample {
    const char *plain, *plain_end, *packed, *packed_end;
};

const Sample samples[] = {
    {sample1_ref, sample1_ref_end, sample1_bz2, sample1_bz2_end},
    {sample2_ref, sample2_ref_end, sample2_bz2, sample2_bz2_end},
    {sample3_ref, sample3_ref_end, sample3_bz2, sample3_bz2_end},
};

char output[256 * 1024];

uint64_t bytes_checksum(uint64_t checksum, const char* bytes, unsigned size) {
    for (unsigned i = 0; i < size; i += 8) {
        uint64_t word = 0;
        memcpy(&word, bytes + i, size - i < 8 ? size - i : 8);
        checksum = mix(checksum, word);
    }
    return mix(checksum, size);
}

// Ends the checksum where a result differs from what the package expects.
constexpr uint64_t wrong = 0xbad;

}  // namespace

uint64_t bzip2_samples() {
    uint64_t checksum = 0;
    for (int level = 1; level <= 3; ++level) {
        const Sample& sample = samples[level - 1];
        const unsigned plain_size = sample.plain_end - sample.plain;
        const unsigned packed_size = sample.packed_end - sample.packed;
        unsigned size = sizeof output;
        if (BZ2_bzBuffToBuffCompress(output, &size, const_cast<char*>(sample.plain), plain_size,
                                     level, 0, 0) != BZ_OK ||
            size != packed_size || memcmp(output, sample.packed, size) != 0)
            return wrong;
        checksum = bytes_checksum(checksum, output, size);
        size = sizeof output;
        if (BZ2_bzBuffToBuffDecompress(output, &size, const_cast<char*>(sample.packed), packed_size,
                                       0, 0) != BZ_OK ||
            size != plain_size || memcmp(output, sample.plain, size) != 0)
            return wrong;
        checksum = bytes_checksum(checksum, output, size);
    }
    return checksum;
}

namespace {

// Calls, tables, strings and closures, as a game's scripts use them.
constexpr const char* script = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end

local numbers = {}
for i = 1, 20000 do numbers[i] = (i * 7919) % 10007 end
table.sort(numbers)
local sum = 0
for i = 1, #numbers, 97 do sum = sum + numbers[i] end

local words = {}
for i = 1, 3000 do words[#words + 1] = i .. ":" .. string.rep("ab", i % 7) end
local text = table.concat(words, ",")
local letters = 0
for word in text:gmatch("[^,]+") do letters = letters + #word end

local counters = {}
local function counter(step)
  local value = 0
  return function() value = value + step; return value end
end
for i = 1, 200 do counters[i] = counter(i) end
local total = 0
for round = 1, 50 do
  for i = 1, #counters do total = total + counters[i]() end
end

return fib(22) + sum + letters + #text + total
)";

}  // namespace

uint64_t lua_script() {
    static const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
    };
    lua_State* state = luaL_newstate();
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(state, library.name, library.func, 1);
        lua_pop(state, 1);
    }
    uint64_t result = wrong;
    if (luaL_loadstring(state, script) == LUA_OK && lua_pcall(state, 0, 1, 0) == LUA_OK)
        result = lua_tointeger(state, -1);
    lua_close(state);
    return result;
}
