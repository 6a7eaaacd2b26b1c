/*
 * Wraps cJSON for the messages of the connection. A Message owns its whole tree, while a Value
 * only points into one, so a Value and the text taken from it must not outlive their Message.
 */
#include "services/achievements/message.h"

#include <cjson/cJSON.h>

namespace ks::achievements {
namespace {

constexpr const char* type_member = "t";

}  // namespace

Value Value::operator[](const char* name) const {
    // cJSON takes a null object and finds nothing in it, so lookups can be chained through members
    // that do not exist.
    return Value(cJSON_GetObjectItemCaseSensitive(json_, name));
}

std::string_view Value::text() const { return cJSON_IsString(json_) ? json_->valuestring : ""; }

std::optional<int> Value::number() const {
    return cJSON_IsNumber(json_) ? std::optional(json_->valueint) : std::nullopt;
}

std::vector<Value> Value::elements() const {
    std::vector<Value> values;
    for (const cJSON* at = cJSON_IsArray(json_) ? json_->child : nullptr; at; at = at->next)
        values.emplace_back(at);
    return values;
}

Message::Message(cJSON* json) : json_(json, cJSON_Delete) {}

Message::Message(const char* type) : Message(cJSON_CreateObject()) { text(type_member, type); }

Message Message::parse(std::string_view line) {
    // The copy supplies the closing zero that cJSON_Parse needs and a string_view lacks.
    return Message(cJSON_Parse(std::string(line).c_str()));
}

Message& Message::text(const char* name, const char* value) {
    cJSON_AddStringToObject(json_.get(), name, value);
    return *this;
}

Message& Message::number(const char* name, double value) {
    cJSON_AddNumberToObject(json_.get(), name, value);
    return *this;
}

Message& Message::flag(const char* name, bool value) {
    cJSON_AddBoolToObject(json_.get(), name, value);
    return *this;
}

std::string_view Message::type() const { return (*this)[type_member].text(); }

std::string Message::line() const {
    const std::unique_ptr<char, void (*)(void*)> printed(cJSON_PrintUnformatted(json_.get()),
                                                         cJSON_free);
    // Unformatted JSON escapes the line breaks inside its strings, so the one added here is the
    // only one and ends the message for the reader.
    return printed ? std::string(printed.get()) + '\n' : std::string();
}

}  // namespace ks::achievements
