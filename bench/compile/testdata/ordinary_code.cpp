// More than two chunks of the code that games are made of: containers, sorting and arithmetic.
// It is only lifted and compiled, never run.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

template <int Kind>
struct Entity {
    float position[3], velocity[3];
    int counters[Kind + 1];
};

template <int Kind>
[[gnu::noinline]] float simulate(int count) {
    std::map<int, Entity<Kind>> by_number;
    std::vector<Entity<Kind>> visible;
    for (int i = 0; i < count; ++i) {
        Entity<Kind>& entity = by_number[i * i % 97];
        for (int axis = 0; axis < 3; ++axis)
            entity.position[axis] += entity.velocity[axis] / 60 + i;
        if (++entity.counters[Kind] % 3 != 0)
            visible.push_back(entity);
    }
    std::ranges::sort(visible, {}, [](const auto& entity) { return entity.position[2]; });
    return visible.empty() ? 0 : visible.front().position[0];
}

volatile float state;

extern "C" void nnMain() {
    []<int... Kinds>(std::integer_sequence<int, Kinds...>) {
        ((state = simulate<Kinds>(state)), ...);
    }(std::make_integer_sequence<int, 32>());
}
