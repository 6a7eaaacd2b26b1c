// Scalar physics, and matrix work on four lanes at a time.
#include "kernel.h"

namespace {

// Floating-point kernels: balls that push each other apart in a unit square, a tree of bone
// matrices, and vertices blended from four bones each. Each kernel draws its input from a Random
// of its own, so none depends on another having run. Frames repeat to fill the time, and a value
// or two from the final state becomes the checksum.
struct Ball {
    float x, y, speed_x, speed_y;
};

NOT_INLINED void collide(Ball& ball, const Ball* others, int count) {
    for (const Ball* other = others; other != others + count; ++other) {
        const float dx = ball.x - other->x, dy = ball.y - other->y;
        // The ball is itself among the others, at distance 0. The small term then makes the root
        // 0.01 instead of 0, and the finite push of 0.2 is multiplied by dx and dy of 0, so the
        // ball does not move itself.
        const float distance_squared = dx * dx + dy * dy + 0.0001f;
        if (distance_squared < 0.25f) {
            const float push = 0.002f / __builtin_sqrtf(distance_squared);
            ball.speed_x += dx * push;
            ball.speed_y += dy * push;
        }
    }
}

void move(float& position, float& speed) {
    position += speed * (1.0f / 60);
    // Outside 0 to 1 the speed turns round and keeps 90%; inside, it loses 1% a step.
    speed *= position < 0 || position > 1 ? -0.9f : 0.99f;
}

using Vector = float __attribute__((ext_vector_type(4)));

struct Matrix {
    Vector column[4];

    Vector operator*(Vector v) const {
        // The matrix is stored by columns, so the product is the columns scaled by the vector's
        // lanes and summed, with no horizontal additions.
        return column[0] * v.x + column[1] * v.y + column[2] * v.z + column[3] * v.w;
    }
    // Transforms each column of the right-hand matrix, so in a * b the transform b applies first.
    Matrix operator*(const Matrix& m) const {
        return {
            {*this * m.column[0], *this * m.column[1], *this * m.column[2], *this * m.column[3]}};
    }
};

constexpr int bone_count = 64;

Vector random_vector(Random& random) {
    Vector v;
    for (int lane = 0; lane < 4; ++lane)
        v[lane] = random.fraction() * 0.5f;
    return v;
}

NOT_INLINED void randomise(Matrix (&bones)[bone_count], Random& random) {
    for (Matrix& bone : bones) {
        for (Vector& column : bone.column)
            column = random_vector(random);
    }
}

NOT_INLINED void pose(Matrix* world, const Matrix* local) {
    world[0] = local[0];
    // Bones form a binary tree: 1 and 2 hang from 0, 3 and 4 from 1. A parent's index is always
    // lower, so its world matrix is ready when the child needs it; another order would read stale
    // ones.
    for (int bone = 1; bone < bone_count; ++bone)
        world[bone] = world[(bone - 1) / 2] * local[bone];
}

struct Vertex {
    Vector position, weights;
    uint8_t bones[4];
};
constexpr int vertex_count = 1024;

// Writes vertex_count results to out, which must have room for them. The weights are used as they
// are, without being scaled to a sum of 1.
NOT_INLINED void skin(Vector* out, const Vertex* vertices, const Matrix* bones) {
    for (const Vertex* v = vertices; v != vertices + vertex_count; ++v) {
        *out++ = bones[v->bones[0]] * v->position * v->weights.x +
                 bones[v->bones[1]] * v->position * v->weights.y +
                 bones[v->bones[2]] * v->position * v->weights.z +
                 bones[v->bones[3]] * v->position * v->weights.w;
    }
}

}  // namespace

uint64_t physics() {
    constexpr int ball_count = 64;
    Random random;
    Ball balls[ball_count];
    for (Ball& ball : balls)
        ball = {random.fraction(), random.fraction(), 0, 0};
    for (int frame = 0; frame < 500; ++frame) {
        // Balls move in place, so later ones meet the new positions of earlier ones, and the order
        // of the loop is part of the result.
        for (Ball& ball : balls) {
            collide(ball, balls, opaque(ball_count));
            move(ball.x, ball.speed_x);
            move(ball.y, ball.speed_y);
        }
    }
    return mix_float(mix_float(0, balls[0].x), balls[ball_count - 1].y);
}

uint64_t matrices() {
    Random random;
    Matrix local[bone_count], world[bone_count];
    randomise(local, random);
    // Every frame rebuilds all world matrices from the unchanged local ones, so the result does
    // not depend on the number of frames.
    for (int frame = 0; frame < 15'000; ++frame)
        pose(opaque(&world[0]), local);
    return mix_float(0, world[bone_count - 1].column[2].y);
}

uint64_t skinning() {
    static Vertex vertices[vertex_count];
    static Vector skinned[vertex_count];
    Random random;
    Matrix bones[bone_count];
    randomise(bones, random);
    for (Vertex& vertex : vertices) {
        vertex.position = random_vector(random);
        vertex.weights = random_vector(random);
        // The remainder keeps each index below 64, inside the bone array that skin reads without a
        // check.
        for (uint8_t& bone : vertex.bones)
            bone = random.next() % bone_count;
    }
    for (int frame = 0; frame < 800; ++frame)
        skin(opaque(&skinned[0]), vertices, bones);
    return mix_float(0, skinned[vertex_count - 1].z);
}
