// The JSON objects that pass between the host and the front end. "t" names the type of each.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct cJSON;

namespace ks::achievements {

// A value inside a Message. One that is missing, or of another type than asked for, is empty.
class Value {
public:
    explicit Value(const cJSON* json) : json_(json) {}

    Value operator[](const char* name) const;
    std::string_view text() const;
    std::optional<int> number() const;
    std::vector<Value> elements() const;

private:
    const cJSON* json_;
};

class Message {
public:
    explicit Message(const char* type);

    // What is not JSON gives a message without members.
    static Message parse(std::string_view line);

    Message& text(const char* name, const char* value);
    Message& number(const char* name, double value);
    Message& flag(const char* name, bool value);

    Value operator[](const char* name) const { return Value(json_.get())[name]; }
    std::string_view type() const;

    // With its line break.
    std::string line() const;

private:
    explicit Message(cJSON* json);

    std::unique_ptr<cJSON, void (*)(cJSON*)> json_;
};

}  // namespace ks::achievements
