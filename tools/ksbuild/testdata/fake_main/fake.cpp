// The fixed part of a fake executable: what generated C lacks. Virtual calls, a static
// constructor, a cleanup, and an exception that is thrown and caught.
extern "C" void ext_log(int);
extern "C" int ext_value();

namespace {

struct Logged {
    int code;
    ~Logged() { ext_log(code); }
};

int start_value = ext_value();

}  // namespace

struct Shape {
    virtual int area() const = 0;
};

struct Square : Shape {
    explicit Square(int side) : side(side) {}
    int area() const override;
    int side;
};

int Square::area() const { return side * side; }

struct TooLarge {
    int area;
};

extern "C" __attribute__((noinline)) int fake_checked_area(const Shape& shape) {
    Logged cleanup{1};
    const int area = shape.area();
    if (area > 100)
        throw TooLarge{area};
    return area;
}

extern "C" int fake_area_or_error(int side) {
    try {
        return fake_checked_area(Square(side + start_value));
    } catch (const TooLarge& error) {
        return -error.area;
    }
}
