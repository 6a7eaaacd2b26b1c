// The game's achievements, chapters and difficulties, as an outside front end is told of them.
// The names are neutral: the game's own wording is its content, which Kestrel does not carry.
#pragma once

#include <cstdint>

namespace ks::orrin {

// One row of the achievement table. The three texts are plain pointers to string literals, which
// live as long as the program, so a row can be copied freely and nobody has to free them.
struct NativeAchievement {
    // Counts from 1, while the array counts from 0: number 7 is in `native_achievements[6]`. Code
    // that has a number must subtract one or search for it.
    std::uint64_t number;
    // Made from the number without padding, as in "Achievement 7"; sorted as text, "Achievement
    // 10" would come before "Achievement 2".
    const char* title;
    const char* description;
    // The same 10 in every row, so the 50 rows add up to 500. A changed value or an added row
    // changes that total.
    std::uint64_t points;
    // The number padded to two digits, as in "achievement_07", so the names sort as text in the
    // order of the numbers up to 99. It holds only lower-case letters, digits and an underscore,
    // unlike the title.
    const char* event_name;
};

// The numbers run from 1 to 50 without a gap, and each row's number, title, description and event
// name agree. A row that is added or moved must keep all four in step, since nothing here checks
// them.
constexpr NativeAchievement native_achievements[] = {
    {1, "Achievement 1", "Earn achievement 1 in the game.", 10, "achievement_01"},
    {2, "Achievement 2", "Earn achievement 2 in the game.", 10, "achievement_02"},
    {3, "Achievement 3", "Earn achievement 3 in the game.", 10, "achievement_03"},
    {4, "Achievement 4", "Earn achievement 4 in the game.", 10, "achievement_04"},
    {5, "Achievement 5", "Earn achievement 5 in the game.", 10, "achievement_05"},
    {6, "Achievement 6", "Earn achievement 6 in the game.", 10, "achievement_06"},
    {7, "Achievement 7", "Earn achievement 7 in the game.", 10, "achievement_07"},
    {8, "Achievement 8", "Earn achievement 8 in the game.", 10, "achievement_08"},
    {9, "Achievement 9", "Earn achievement 9 in the game.", 10, "achievement_09"},
    {10, "Achievement 10", "Earn achievement 10 in the game.", 10, "achievement_10"},
    {11, "Achievement 11", "Earn achievement 11 in the game.", 10, "achievement_11"},
    {12, "Achievement 12", "Earn achievement 12 in the game.", 10, "achievement_12"},
    {13, "Achievement 13", "Earn achievement 13 in the game.", 10, "achievement_13"},
    {14, "Achievement 14", "Earn achievement 14 in the game.", 10, "achievement_14"},
    {15, "Achievement 15", "Earn achievement 15 in the game.", 10, "achievement_15"},
    {16, "Achievement 16", "Earn achievement 16 in the game.", 10, "achievement_16"},
    {17, "Achievement 17", "Earn achievement 17 in the game.", 10, "achievement_17"},
    {18, "Achievement 18", "Earn achievement 18 in the game.", 10, "achievement_18"},
    {19, "Achievement 19", "Earn achievement 19 in the game.", 10, "achievement_19"},
    {20, "Achievement 20", "Earn achievement 20 in the game.", 10, "achievement_20"},
    {21, "Achievement 21", "Earn achievement 21 in the game.", 10, "achievement_21"},
    {22, "Achievement 22", "Earn achievement 22 in the game.", 10, "achievement_22"},
    {23, "Achievement 23", "Earn achievement 23 in the game.", 10, "achievement_23"},
    {24, "Achievement 24", "Earn achievement 24 in the game.", 10, "achievement_24"},
    {25, "Achievement 25", "Earn achievement 25 in the game.", 10, "achievement_25"},
    {26, "Achievement 26", "Earn achievement 26 in the game.", 10, "achievement_26"},
    {27, "Achievement 27", "Earn achievement 27 in the game.", 10, "achievement_27"},
    {28, "Achievement 28", "Earn achievement 28 in the game.", 10, "achievement_28"},
    {29, "Achievement 29", "Earn achievement 29 in the game.", 10, "achievement_29"},
    {30, "Achievement 30", "Earn achievement 30 in the game.", 10, "achievement_30"},
    {31, "Achievement 31", "Earn achievement 31 in the game.", 10, "achievement_31"},
    {32, "Achievement 32", "Earn achievement 32 in the game.", 10, "achievement_32"},
    {33, "Achievement 33", "Earn achievement 33 in the game.", 10, "achievement_33"},
    {34, "Achievement 34", "Earn achievement 34 in the game.", 10, "achievement_34"},
    {35, "Achievement 35", "Earn achievement 35 in the game.", 10, "achievement_35"},
    {36, "Achievement 36", "Earn achievement 36 in the game.", 10, "achievement_36"},
    {37, "Achievement 37", "Earn achievement 37 in the game.", 10, "achievement_37"},
    {38, "Achievement 38", "Earn achievement 38 in the game.", 10, "achievement_38"},
    {39, "Achievement 39", "Earn achievement 39 in the game.", 10, "achievement_39"},
    {40, "Achievement 40", "Earn achievement 40 in the game.", 10, "achievement_40"},
    {41, "Achievement 41", "Earn achievement 41 in the game.", 10, "achievement_41"},
    {42, "Achievement 42", "Earn achievement 42 in the game.", 10, "achievement_42"},
    {43, "Achievement 43", "Earn achievement 43 in the game.", 10, "achievement_43"},
    {44, "Achievement 44", "Earn achievement 44 in the game.", 10, "achievement_44"},
    {45, "Achievement 45", "Earn achievement 45 in the game.", 10, "achievement_45"},
    {46, "Achievement 46", "Earn achievement 46 in the game.", 10, "achievement_46"},
    {47, "Achievement 47", "Earn achievement 47 in the game.", 10, "achievement_47"},
    {48, "Achievement 48", "Earn achievement 48 in the game.", 10, "achievement_48"},
    {49, "Achievement 49", "Earn achievement 49 in the game.", 10, "achievement_49"},
    {50, "Achievement 50", "Earn achievement 50 in the game.", 10, "achievement_50"},
};

// Ties a chapter's number to the text shown for it. The name points to a string literal, so it
// needs no owner.
struct Chapter {
    // Signed, like the shared state in which the game reports its chapter, where a negative value
    // means that no chapter is running. No row has a negative number, so that case has to be
    // handled before a lookup.
    std::int32_t number;
    const char* name;
};

// Chapters count from 0, unlike the achievements: 23 rows, numbered 0 to 22, each at the index
// equal to its number. An index is therefore good only from 0 to 22.
constexpr Chapter chapters[] = {
    {0, "Chapter 0"},   {1, "Chapter 1"},   {2, "Chapter 2"},   {3, "Chapter 3"},
    {4, "Chapter 4"},   {5, "Chapter 5"},   {6, "Chapter 6"},   {7, "Chapter 7"},
    {8, "Chapter 8"},   {9, "Chapter 9"},   {10, "Chapter 10"}, {11, "Chapter 11"},
    {12, "Chapter 12"}, {13, "Chapter 13"}, {14, "Chapter 14"}, {15, "Chapter 15"},
    {16, "Chapter 16"}, {17, "Chapter 17"}, {18, "Chapter 18"}, {19, "Chapter 19"},
    {20, "Chapter 20"}, {21, "Chapter 21"}, {22, "Chapter 22"},
};

// Here the position alone is the key: index 0 gives "Difficulty 1" and index 3 gives "Difficulty
// 4". The texts are one ahead of the index, and an index of 4 or more lies outside the table.
constexpr const char* difficulty_names[] = {"Difficulty 1", "Difficulty 2", "Difficulty 3",
                                            "Difficulty 4"};

}  // namespace ks::orrin
