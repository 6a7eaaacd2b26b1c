/*
 * Draws one frame of the game onto a canvas, from the state of the rules and the effects, without
 * changing either. draw_scene empties the canvas, then puts down the world, the figures beside the
 * field and the messages of the current mode. Shimmer, pulsing and the headline's wave are worked
 * out from the frame number through pulse, so nothing is kept here between frames.
 */
#include "sample/game/program/scene.h"

#include "sample/game/program/label.h"
#include "sample/game/romfs.h"
#include "sample/game/rules/motes.h"

namespace afterglow {
namespace {

// A brick's row picks its colour directly, so the palette needs one for each row of the wall.
static_assert(std::size(palette::rows) == wall_rows);

constexpr float middle = field.centre().x;
// The middles of the strips to the left and right of the field.
constexpr float left_column = field.left / 2, right_column = (field.right + screen_width) / 2;
constexpr float headline_y = 440, hint_y = 512;

constexpr TextStyle caption = {.height = 13, .color = palette::haze, .spacing = 1.35f};

// Between 0 and 1, once in `period` frames.
float pulse(float frame, float period) { return 0.5f + 0.5f * std::sin(frame * 6.2832f / period); }

Color gift_color(Gift gift) { return gift == Gift::fire ? palette::ember : palette::ice; }

// All halos go down before the first brick, so that no halo washes over a neighbour. The shimmer
// runs diagonally across the wall: a brick 60 pixels further right or down is 10 frames behind in
// the cycle of 200.
void draw_bricks(Canvas& canvas, std::span<const Brick> bricks, int frame) {
    for (const Brick& brick : bricks) {
        const float shimmer = pulse(frame - (brick.centre.x + brick.centre.y) / 6, 200);
        canvas.draw(sprite::halo, brick.centre,
                    palette::rows[brick.row].light(0.2f + 0.25f * shimmer));
    }
    for (const Brick& brick : bricks) {
        canvas.draw(sprite::brick, brick.centre, palette::rows[brick.row]);
        if (brick.armoured)
            canvas.draw(sprite::armour, brick.centre, palette::cream * 0.85f);
        if (brick.gift != Gift::none) {
            canvas.draw_glow(brick.centre, {44, 44},
                             palette::white.light(0.3f + 0.4f * pulse(frame, 70)));
            canvas.draw(sprite::disc, Rect::around(brick.centre, {9, 9}), palette::white);
        }
    }
}

void draw_gift(Canvas& canvas, const FallingGift& gift) {
    const Color color = gift_color(gift.kind);
    canvas.draw_glow(gift.centre, {130, 90}, color.light(0.6f));
    canvas.draw_pill(Rect::around(gift.centre, gift_size), color);
    // 4 pixels smaller each way, which leaves a coloured rim of 2 around the dark inside.
    canvas.draw_pill(Rect::around(gift.centre, gift_size - Point{4, 4}), palette::night);
    canvas.write(gift.kind == Gift::fire ? "HOT" : "+2", gift.centre, {9, palette::cream, 0.09f});
}

void draw_ball(Canvas& canvas, Point centre, Color color) {
    // Scales the whole sprite so that the disc in it comes out at the ball's radius: a sprite 64
    // wide with a disc of radius 16 would be drawn 32 wide for a ball of radius 8.
    constexpr float size = ball_radius * sprite::disc.size().x / sprite::disc_radius;
    canvas.draw_glow(centre, {110, 110}, color.light(0.65f));
    canvas.draw(sprite::disc, Rect::around(centre, {size, size}), palette::white);
}

void draw_paddle(Canvas& canvas, const Rect& paddle, Color color) {
    canvas.draw_glow(paddle.centre(), {paddle.size().x * 2.2f, 110}, color.light(0.6f));
    canvas.draw_pill(paddle, color);
    canvas.draw_pill(Rect::around(paddle.centre(), paddle.size() - Point{8, 8}), palette::white);
}

// Behind the bricks, and each a mover of the scene's depth.
void draw_motes(Canvas& canvas, int frame) {
    for (int index = 0; index < mote_count; ++index) {
        const Point centre = mote_centre(index, frame);
        canvas.draw_glow(centre, {70, 70}, palette::ice.light(0.35f));
        canvas.draw(sprite::disc, Rect::around(centre, {10, 10}), palette::cream * 0.8f);
        // The screen gives movers their slots in this order, so each mote has to keep its index
        // from frame to frame.
        canvas.add_mover(centre);
    }
}

void draw_world(Canvas& canvas, const World& world, const Effects& effects, int frame) {
    draw_motes(canvas, frame);
    // From here until the reset below, the shake moves what is drawn; the motes above, and the
    // figures and messages that follow, stay still.
    canvas.set_offset(effects.shake());
    draw_bricks(canvas, world.bricks(), frame);
    effects.draw(canvas);
    for (const FallingGift& gift : world.gifts())
        draw_gift(canvas, gift);
    for (const Ball& ball : world.balls())
        draw_ball(canvas, ball.centre, ball_color(world));
    if (!world.is_over())
        draw_paddle(canvas, world.paddle(), ball_color(world));
    canvas.set_offset({});
}

// Each figure is an element of the HUD of its own, placed at its caption.
void draw_figure(Canvas& canvas, std::string_view name, int value, Point at, Color color) {
    canvas.begin_element(at);
    canvas.write(name, at, caption);
    canvas.write(Label("%d", value), at + Point{0, 42}, {.height = 32, .color = color});
}

void draw_figures(Canvas& canvas, const Game& game) {
    constexpr float first_y = 64, second_y = 184;
    const World& world = game.world();
    draw_figure(canvas, "SCORE", world.score(), {left_column, first_y}, palette::cream);
    draw_figure(canvas, "BEST", game.best_score(), {left_column, second_y}, palette::gold);
    draw_figure(canvas, "LEVEL", world.level(), {right_column, first_y}, palette::cream);
    draw_figure(canvas, "BALLS", world.lives(), {right_column, second_y}, palette::ice);
}

// Its letters run through the colours of the wall, and each has a paler tube inside.
void draw_headline(Canvas& canvas, std::string_view text, int frame) {
    constexpr float height = 56, advance = 66;
    canvas.begin_element({middle, headline_y});
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Centres the row on middle: six letters run from 2.5 steps left, 165 pixels, to 165
        // right. Dividing by 2.f matters, as unsigned arithmetic would wrap for the letters on the
        // left. Each letter bobs 14 frames behind the one before.
        const Point centre = {middle + advance * (index - (text.size() - 1) / 2.f),
                              headline_y + 5 * pulse(frame - 14.f * index, 190)};
        // Spreads the rows over the text and stays below wall_rows, as index is less than the
        // size: if there were six rows, the last of nine letters would get 8 * 6 / 9 = 5.
        const Color color = palette::rows[index * wall_rows / text.size()];
        const std::string_view letter(&text[index], 1);
        canvas.draw_glow(centre, {190, 190}, color.light(0.22f));
        canvas.write(letter, centre, {height, color, 0.09f});
        canvas.write(letter, centre, {height, mix(color, palette::white, 0.55f) * 0.8f, 0.045f});
    }
}

void draw_hint(Canvas& canvas, std::string_view text, int frame) {
    canvas.begin_element({middle, hint_y});
    canvas.write(text, {middle, hint_y}, {16, palette::cream * (0.6f + 0.4f * pulse(frame, 100))});
}

void draw_messages(Canvas& canvas, const Game& game, int frame) {
    switch (game.mode()) {
    case Game::Mode::demo:
        canvas.frame_backdrop(true);
        draw_headline(canvas, "AFTERGLOW", frame);
        draw_hint(canvas, "PRESS Z OR BUTTON A TO PLAY", frame);
        // No new element is begun, so this line shares the hint's.
        canvas.write("ARROWS MOVE   ENTER PAUSES   BACKSPACE QUITS", {middle, hint_y + 36},
                     {11, palette::haze});
        break;
    case Game::Mode::playing:
        if (game.world().awaits_serve())
            draw_hint(canvas, "Z OR BUTTON A SERVES", frame);
        break;
    case Game::Mode::paused:
        // Over the field alone, so the figures beside it keep their brightness.
        canvas.draw_box(field, palette::night * 0.6f);
        draw_headline(canvas, "PAUSED", frame);
        break;
    case Game::Mode::over:
        draw_headline(canvas, "GAME OVER", frame);
        draw_hint(canvas, "PRESS Z OR BUTTON A TO PLAY AGAIN", frame);
        break;
    }
}

}  // namespace

void draw_scene(Canvas& canvas, const Game& game, const Effects& effects, int frame) {
    canvas.clear();
    draw_world(canvas, game.world(), effects, frame);
    draw_figures(canvas, game);
    draw_messages(canvas, game, frame);
}

}  // namespace afterglow
