// Sparks, rings, trails and shaking: all that moves without having a say in the game.
#pragma once

#include <vector>

#include "sample/game/program/audience.h"
#include "sample/game/program/canvas.h"
#include "sample/game/rules/random.h"
#include "sample/game/rules/world.h"

namespace afterglow {

class Effects : public Audience, public Drawable {
public:
    void hear(const Event& event) override;
    void step(const World& world);
    void draw(Canvas& canvas) const override;

    Point shake() const { return shake_; }

private:
    struct Particle {
        enum Shape { spark, trail, ring, flash, number };

        Shape shape;
        Point position, velocity;
        Color color;
        float size;  // for a number, its value
        int lifetime, age = 0;

        void draw(Canvas& canvas) const;
    };

    void burst(Point centre, Color color, int count, float speed);
    void add_ring(Point centre, Color color, float size);

    std::vector<Particle> particles_;
    Random random_;
    float tremor_ = 0;
    Point shake_;
};

inline Color ball_color(const World& world) {
    return world.is_on_fire() ? palette::ember : palette::ice;
}

}  // namespace afterglow
