// A short text with one number in it.
#pragma once

#include <cstdio>
#include <string_view>

namespace afterglow {

class Label {
public:
    Label(const char* format, int number) { std::snprintf(text_, sizeof text_, format, number); }

    operator std::string_view() const { return text_; }

private:
    char text_[32];
};

}  // namespace afterglow
