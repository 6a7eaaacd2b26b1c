// Points and rectangles in pixels of the screen, with y downwards, and where things lie on it.
#pragma once

#include <cmath>

namespace afterglow {

struct Point {
    float x = 0, y = 0;

    constexpr Point operator+(Point other) const { return {x + other.x, y + other.y}; }
    constexpr Point operator-(Point other) const { return {x - other.x, y - other.y}; }
    constexpr Point operator*(float factor) const { return {x * factor, y * factor}; }
    constexpr Point& operator+=(Point other) { return *this = *this + other; }

    constexpr float dot(Point other) const { return x * other.x + y * other.y; }
    float length() const { return std::sqrt(dot(*this)); }
    // The length must not be 0, as it is divided by. {3, 4} becomes {0.6, 0.8}.
    Point unit() const { return *this * (1 / length()); }
};

// left must not lie beyond right, nor top below bottom: overlaps() relies on that order.
struct Rect {
    float left, top, right, bottom;

    static constexpr Rect around(Point centre, Point size) {
        return {centre.x - size.x / 2, centre.y - size.y / 2, centre.x + size.x / 2,
                centre.y + size.y / 2};
    }
    constexpr Point centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
    constexpr Point size() const { return {right - left, bottom - top}; }
    // Edges that only touch do not overlap: a rectangle that ends at x = 10 misses one that begins
    // there. So a ball can rest on the paddle without hitting it.
    constexpr bool overlaps(const Rect& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

constexpr int screen_width = 1280, screen_height = 720;

// Walled on three sides and open at the bottom.
constexpr Rect field = {256, 24, 1024, screen_height};

constexpr Point brick_size = {60, 24};
constexpr Point gift_size = {44, 20};
constexpr float ball_radius = 8;
// paddle_y is the paddle's middle: it reaches from 656 to 672, and a ball waiting on it has its
// centre at 648.
constexpr float paddle_y = 664, paddle_height = 16;

}  // namespace afterglow
