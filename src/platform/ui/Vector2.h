#pragma once
// A 2D position or offset in single precision, as the UI works in 32-bit
// float: screen pixels for global positions, UI units inside a node.

namespace manna::ui {

struct Vector2 {
    float x = 0;
    float y = 0;

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vector2&) const = default;
};

// Linear interpolation: a at t = 0, b at t = 1.
constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) {
    return a + (b - a) * t;
}

}  // namespace manna::ui
