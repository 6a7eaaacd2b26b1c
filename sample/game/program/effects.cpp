/*
 * Turns game events into short-lived particles and a shaking of the picture. hear adds particles
 * and sets the tremor; step ages, moves and removes particles, lays the balls' trails and picks a
 * new shake; draw only reads. Lifetimes and velocities count in calls of step, so it should run at
 * a steady rate.
 */
#include "sample/game/program/effects.h"

#include <algorithm>
#include <numbers>

#include "sample/game/program/label.h"
#include "sample/game/romfs.h"

namespace afterglow {
namespace {

// Gravity and drag together limit a spark's fall to 0.11 / (1 - 0.965), about 3.1 pixels a step.
// Calming takes a tremor of 11 below half a pixel, where the shake rounds to nothing, in 21 steps.
constexpr float gravity = 0.11f, drag = 0.965f, calming = 0.86f;
constexpr int trail_puffs_per_frame = 2;

}  // namespace

void Effects::hear(const Event& event) {
    const Point where = event.where;
    // The row is looked up for every kind of event, so it must be a valid index even where no
    // brick is involved.
    const Color row_color = palette::rows[event.row];
    switch (event.kind) {
    case Event::start: break;
    case Event::serve: add_ring(where, palette::ice, 90); break;
    case Event::wall: burst(where, palette::haze, 5, 2.5f); break;
    case Event::paddle:
        burst(where, palette::ice, 10, 3.5f);
        add_ring(where, palette::ice, 70);
        break;
    case Event::armour: burst(where, palette::cream, 12, 4); break;
    case Event::brick:
        burst(where, row_color, 26, 5.5f);
        add_ring(where, row_color, 150);
        particles_.push_back({Particle::flash, where, {}, row_color, 1, 14});
        particles_.push_back(
            {Particle::number, where, {0, -0.9f}, palette::cream, float(event.points), 36});
        // The larger value wins, so a brick hit does not cut short the stronger shaking after a
        // lost ball.
        tremor_ = std::max(tremor_, 2.f);
        break;
    case Event::gift:
        burst(where, palette::gold, 30, 6);
        add_ring(where, palette::gold, 240);
        break;
    case Event::ball_lost:
        burst(where, palette::rose, 70, 9);
        tremor_ = 11;
        break;
    case Event::wall_cleared:
        // One burst for each row's colour: eight of 40 sparks, 320 in all.
        for (const Color color : palette::rows)
            burst(where + Point{random_.between(-280, 280), random_.between(-220, 80)}, color, 40,
                  8);
        add_ring(where, palette::gold, 640);
        break;
    }
}

void Effects::burst(Point centre, Color color, int count, float speed) {
    for (int spark = 0; spark < count; ++spark) {
        const float angle = random_.between(0, 2 * std::numbers::pi_v<float>);
        const Point velocity =
            Point{std::cos(angle), std::sin(angle)} * random_.between(0.5f, speed);
        // Sparks start three steps out along their path, so the burst does not begin as one bright
        // point.
        particles_.push_back({Particle::spark, centre + velocity * 3, velocity, color,
                              random_.between(3, 7), int(random_.between(28, 64))});
    }
}

void Effects::add_ring(Point centre, Color color, float size) {
    particles_.push_back({Particle::ring, centre, {}, color, size, 26});
}

void Effects::step(const World& world) {
    for (Particle& particle : particles_) {
        ++particle.age;
        particle.position += particle.velocity;
        if (particle.shape == Particle::spark)
            particle.velocity = particle.velocity * drag + Point{0, gravity};
    }
    // Old particles go before anything is drawn, so the share of life left in Particle::draw stays
    // above zero.
    std::erase_if(particles_, [](const Particle& old) { return old.age >= old.lifetime; });

    for (const Ball& ball : world.balls()) {
        // The first puff lies on the ball and the second half a radius behind, which fills the gap
        // between two steps. They are added after the ageing loop and so start at age 0.
        for (int puff = 0; puff < trail_puffs_per_frame && !world.awaits_serve(); ++puff) {
            const Point behind = ball.centre - ball.direction * (puff * ball_radius / 2);
            particles_.push_back({Particle::trail, behind, {}, ball_color(world), 44, 20});
        }
        if (world.is_on_fire())
            burst(ball.centre, palette::gold, 1, 1.5f);
    }

    tremor_ *= calming;
    // Whole pixels keep the shaken picture as sharp as the still one.
    shake_ = {std::round(random_.between(-tremor_, tremor_)),
              std::round(random_.between(-tremor_, tremor_))};
}

void Effects::draw(Canvas& canvas) const {
    for (const Particle& particle : particles_)
        particle.draw(canvas);
}

void Effects::Particle::draw(Canvas& canvas) const {
    // Falls from 1 towards 0. Without the cast, the integer division would hold it at 1 for the
    // particle's whole life.
    const float left = 1 - float(age) / lifetime;
    const Point square = {size, size};
    switch (shape) {
    case spark:
        canvas.draw_glow(position, square * 7, color.light(0.7f * left));
        // The core shrinks and loses its white from the start, but std::min keeps it at full
        // strength for the first half of its life.
        canvas.draw(sprite::disc, Rect::around(position, square * (0.4f + 0.6f * left)),
                    mix(color, palette::white, 0.6f * left).light(std::min(2 * left, 1.f)));
        break;
    case trail:
        canvas.draw_glow(position, square * (0.3f + 0.7f * left), color.light(0.5f * left));
        break;
    case ring:
        // The ring grows fast and then slows: a size of 150 starts at 22.5, is 118 at half its
        // life and ends near 150.
        canvas.draw(sprite::ring, Rect::around(position, square * (1 - 0.85f * left * left)),
                    color.light(left * left));
        break;
    case flash:
        canvas.draw(sprite::halo, position, color.light(left));
        canvas.draw(sprite::brick, position, mix(color, palette::white, left).light(left * left));
        break;
    case number:
        // The colour is scaled with its opacity instead of made into light, so the figure covers
        // what is behind it.
        canvas.write(Label("+%d", size), position, {12, color * std::min(2 * left, 1.f)});
        break;
    }
}

}  // namespace afterglow
