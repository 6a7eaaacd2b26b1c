#include "gfx/vulkan/present/textures_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "gfx/common/textures/texture_contents.h"
#include "gfx/texture/format_desc.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;

std::uint32_t first_format(texture::FormatKind kind) {
    for (std::uint32_t format = 1; format < 512; ++format)
        if (const auto desc = texture::nvn_format_info(format); desc && desc->kind == kind)
            return format;
    ADD_FAILURE() << "no format of the kind";
    return 0;
}

// The game's textures; making one takes a millisecond of the fake clock.
class Game {
public:
    nvn_texture& add(std::uint64_t bytes = 0x10000,
                     texture::FormatKind kind = texture::FormatKind::compressed) {
        nvn_texture& texture = textures_.emplace_back();
        texture.description.format = first_format(kind);
        texture.description.width = texture.description.height = 64;
        texture.description.samples = 1;
        texture.address = 0x1000 * textures_.size();
        texture.data_span = bytes;
        return texture;
    }

    TexturesAhead::Hooks hooks() {
        return {.list =
                    [this] {
                        ++lists;
                        std::vector<nvn_texture*> list;
                        for (nvn_texture& texture : textures_)
                            list.push_back(&texture);
                        return list;
                    },
                .newest = [this] { return textures_.empty() ? nullptr : &textures_.back(); },
                .has_image = [this](const nvn_texture& t) { return made.contains(&t); },
                .make =
                    [this](nvn_texture& t) {
                        made.insert(&t);
                        now += 1ms;
                    },
                .now = [this] { return now; }};
    }

    std::set<const nvn_texture*> made;
    TexturesAhead::Clock::time_point now{1h};
    int lists = 0;  // copies of the list taken

private:
    std::deque<nvn_texture> textures_;
};

TEST(TexturesAhead, OnlyCompressedTexturesWithTexelsAreMadeAhead) {
    Game game;
    nvn_texture& compressed = game.add();
    EXPECT_TRUE(can_be_made_ahead(compressed));
    EXPECT_FALSE(can_be_made_ahead(game.add(0x10000, texture::FormatKind::color)));
    nvn_texture& multisampled = game.add();
    multisampled.description.samples = 4;
    EXPECT_FALSE(can_be_made_ahead(multisampled));
    nvn_texture& empty = game.add();
    empty.address = 0;
    EXPECT_FALSE(can_be_made_ahead(empty));
    nvn_texture& gone = game.add();
    gone.finalized = true;
    EXPECT_FALSE(can_be_made_ahead(gone));
    nvn_texture& rendered = game.add();
    tracking_of(rendered).gpu_written = true;  // its texels are the GPU's, not the game's memory
    EXPECT_FALSE(can_be_made_ahead(rendered));

    // Seen at frame 10, made two frames later; then the stop point moves.
    TexturesAhead ahead({}, game.hooks());
    ahead.after_present(10, false, std::nullopt);
    ahead.after_present(11, false, std::nullopt);
    EXPECT_TRUE(game.made.empty());
    ahead.after_present(12, false, std::nullopt);
    EXPECT_EQ(game.made, std::set<const nvn_texture*>{&compressed});
    EXPECT_EQ(compressed.ahead_stamp, -1);
    const std::uint64_t walks = ahead.counters().walks;
    const int lists = game.lists;
    ahead.after_present(13, false, std::nullopt);
    EXPECT_EQ(ahead.counters().walks, walks);  // nothing new: no walk, and no copy of the list
    EXPECT_EQ(game.lists, lists);
    // A new one is walked to, newest first, and the others are not looked at again.
    nvn_texture& later = game.add();
    ahead.after_present(14, false, std::nullopt);
    ahead.after_present(16, false, std::nullopt);
    EXPECT_TRUE(game.made.contains(&later));
    EXPECT_EQ(ahead.counters().made, 2u);
}

// A texture made, whether ahead or at its use, or gone, needs its background preparation no more.
TEST(TexturesAhead, ATextureMadeOrGoneDropsItsBackgroundPreparation) {
    Game game;
    nvn_texture& ahead_of_use = game.add();
    nvn_texture& at_use = game.add();
    nvn_texture& gone = game.add();
    nvn_texture& colour = game.add(0x10000, texture::FormatKind::color);
    std::vector<const nvn_texture*> dropped;
    TexturesAhead::Hooks hooks = game.hooks();
    hooks.drop_preparation = [&](nvn_texture& texture) { dropped.push_back(&texture); };
    TexturesAhead ahead({}, hooks);
    ahead.after_present(10, false, std::nullopt);
    game.made.insert(&at_use);
    gone.finalized = true;
    ahead.after_present(12, false, std::nullopt);
    std::ranges::sort(dropped);
    std::vector<const nvn_texture*> expected{&ahead_of_use, &at_use, &gone};
    std::ranges::sort(expected);
    EXPECT_EQ(dropped, expected);
    EXPECT_EQ(std::ranges::find(dropped, &colour), dropped.end()) << "never made ahead";
}

// Twenty textures of a millisecond each: four a present when calm, one near a fight, and a large
// one waits for calm, as does one the upload ring has too little room for.
TEST(TexturesAhead, AWalkKeepsToItsTimeAndNearAFightToSmallTextures) {
    Game game;
    for (int i = 0; i < 20; ++i)
        game.add();
    TexturesAhead ahead({}, game.hooks());
    ahead.after_present(1, false, std::nullopt);  // all seen
    std::vector<std::size_t> made;
    for (std::int64_t frame = 3; frame <= 8; ++frame) {
        ahead.after_present(frame, false, 700);
        made.push_back(game.made.size());
    }
    EXPECT_EQ(made, (std::vector<std::size_t>{4, 8, 12, 16, 20, 20}));

    Game near;
    for (int i = 0; i < 3; ++i)
        near.add();
    nvn_texture& large = near.add(0x80001);
    TexturesAhead fighting({}, near.hooks());
    fighting.after_present(1, true, 0);
    made.clear();
    for (std::int64_t frame = 3; frame <= 6; ++frame) {
        fighting.after_present(frame, false, 100);  // near: 100 frames after a fight
        made.push_back(near.made.size());
    }
    EXPECT_EQ(made, (std::vector<std::size_t>{1, 2, 3, 3}));
    EXPECT_FALSE(near.made.contains(&large));
    fighting.after_present(7, false, 600);
    EXPECT_TRUE(near.made.contains(&large));

    // Near a fight no upload may make the ring restart: room for twice its size and 1 MB more.
    Game tight;
    nvn_texture& small = tight.add(0x10000);
    std::uint64_t room = 2 * 0x10000 + (1 << 20) - 1;
    TexturesAhead::Hooks hooks = tight.hooks();
    hooks.ring_room = [&] { return room; };
    TexturesAhead ringed({}, hooks);
    ringed.after_present(1, false, 0);
    ringed.after_present(3, false, 100);
    EXPECT_FALSE(tight.made.contains(&small));
    ++room;
    ringed.after_present(4, false, 100);
    EXPECT_TRUE(tight.made.contains(&small));

    Game off;
    off.add();
    TexturesAhead none({.on = false}, off.hooks());
    none.after_present(1, false, std::nullopt);
    none.after_present(5, false, std::nullopt);
    EXPECT_TRUE(off.made.empty());
}

// A texture converted on the CPU waits while the background workers have it and is made once its
// texels are ready, then even a large one near a fight; one the workers refuse, or one converted
// otherwise than into BC3 (which they are not offered), is made at once only when calm.
TEST(TexturesAhead, TexturesConvertedOnTheCpuGoToTheBackgroundWorkersFirst) {
    using Preparation = TexturesAhead::Preparation;
    for (const bool calm : {true, false}) {
        Game game;
        nvn_texture& converted = game.add(0x100000);
        nvn_texture& refused = game.add(0x1000);
        nvn_texture& decoded = game.add(0x1000);
        std::map<const nvn_texture*, Preparation> states{{&converted, Preparation::taken},
                                                         {&refused, Preparation::refused},
                                                         {&decoded, Preparation::not_offered}};
        TexturesAhead::Hooks hooks = game.hooks();
        int asked = 0;
        hooks.prepare = [&](nvn_texture& texture) {
            ++asked;
            return states.at(&texture);
        };
        TexturesAhead ahead({}, hooks);
        const std::optional<std::int64_t> since_fight =
            calm ? std::optional<std::int64_t>(std::nullopt) : 10;
        ahead.after_present(1, false, since_fight);
        EXPECT_EQ(asked, 0) << "not before the game filled them";
        ahead.after_present(3, false, since_fight);
        EXPECT_FALSE(game.made.contains(&converted)) << calm;
        EXPECT_EQ(game.made.contains(&refused), calm);
        EXPECT_EQ(game.made.contains(&decoded), calm);
        states[&converted] = Preparation::ready;
        ahead.after_present(4, false, since_fight);
        EXPECT_TRUE(game.made.contains(&converted)) << calm;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
