/*
 * Parses a request body once, using nlohmann's parser with a callback that refuses duplicate
 * names, arrays and deep nesting as it goes; afterwards only the listed top-level fields are
 * allowed. The JSON lives in Body::Value, so the header need not include the library. Each typed
 * getter looks up one field and throws BadRequest on any mismatch, and object() copies a nested
 * object into a Body of its own, checked against its own field list.
 */
#include "tools/edit/body.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace tools::edit {

struct Body::Value {
    nlohmann::json json;
};

namespace {

using nlohmann::json;

void only_fields(const json& object, std::initializer_list<const char*> fields,
                 const std::string& where)
{
    // The first unknown name stops the check and is named in the message.
    for (const auto& [name, value] : object.items()) {
        bool known = false;
        for (const char* f : fields) {
            known = known || name == f;
        }
        if (!known) {
            throw BadRequest(where + "unknown field \"" + name + "\"");
        }
    }
}

} // namespace

Body::Body(std::unique_ptr<Value> value) : value_(std::move(value)) {}
Body::~Body() = default;
Body::Body(Body&&) noexcept = default;

Body::Body(const std::string& text, std::initializer_list<const char*> fields)
    : value_(std::make_unique<Value>())
{
    if (text.size() > max_bytes) {
        throw BadRequest("the request body is longer than " + std::to_string(max_bytes) + " bytes");
    }
    // Names seen in each open object, to refuse one given twice (the parser keeps the last).
    std::vector<std::set<std::string>> names;
    const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        // The callback sees every parse event, so a body nested too deep is refused as soon as the
        // parser reaches that depth.
        if (depth > 2) {
            throw BadRequest("the request body nests too deep");
        }
        // One set of names per open object, pushed and popped with it, so a name may repeat across
        // different objects but not within one.
        if (event == json::parse_event_t::object_start) {
            names.emplace_back();
        } else if (event == json::parse_event_t::object_end && !names.empty()) {
            names.pop_back();
        } else if (event == json::parse_event_t::key && !names.empty() &&
                   !names.back().insert(parsed.get<std::string>()).second) {
            throw BadRequest("field \"" + parsed.get<std::string>() + "\" is given twice");
        } else if (event == json::parse_event_t::array_start) {
            throw BadRequest("the request body holds a list where none is taken");
        }
        return true;
    };
    // BadRequest thrown by the callback is not a json::exception, so it passes this catch with its
    // own message; only the parser's own errors are rewrapped.
    try {
        value_->json = json::parse(text, check);
    } catch (const json::exception& e) {
        throw BadRequest(std::string("the request body is not JSON: ") + e.what());
    }
    if (!value_->json.is_object()) {
        throw BadRequest("the request body is not a JSON object");
    }
    only_fields(value_->json, fields, "");
}

bool Body::has(const char* name) const { return value_->json.contains(name); }

long long Body::integer(const char* name, long long min, long long max) const
{
    const auto it = value_->json.find(name);
    if (it == value_->json.end()) {
        throw BadRequest(std::string("field \"") + name + "\" is missing");
    }
    long long v = 0;
    // Positive numbers may be held as unsigned. They are compared with max before the cast, since
    // one above the largest long long, such as 18446744073709551615, would turn negative and could
    // then pass the range check.
    if (it->is_number_unsigned()) {
        const auto u = it->get<unsigned long long>();
        if (u > static_cast<unsigned long long>(max)) {
            throw BadRequest(std::string("field \"") + name + "\" is out of range (" +
                             std::to_string(min) + " to " + std::to_string(max) + ")");
        }
        v = static_cast<long long>(u);
    } else if (it->is_number_integer()) {
        v = it->get<long long>();
    } else {
        throw BadRequest(std::string("field \"") + name + "\" is not a whole number");
    }
    if (v < min || v > max) {
        throw BadRequest(std::string("field \"") + name + "\" is out of range (" +
                         std::to_string(min) + " to " + std::to_string(max) + ")");
    }
    return v;
}

bool Body::boolean(const char* name) const
{
    const auto it = value_->json.find(name);
    if (it == value_->json.end() || !it->is_boolean()) {
        throw BadRequest(std::string("field \"") + name + "\" is missing or not true or false");
    }
    return it->get<bool>();
}

std::string Body::text(const char* name, size_t max_length) const
{
    const auto it = value_->json.find(name);
    if (it == value_->json.end() || !it->is_string()) {
        throw BadRequest(std::string("field \"") + name + "\" is missing or not text");
    }
    std::string s = it->get<std::string>();
    // The limit counts bytes, so a UTF-8 text may hold fewer characters than max_length.
    if (s.size() > max_length) {
        throw BadRequest(std::string("field \"") + name + "\" is longer than " +
                         std::to_string(max_length) + " bytes");
    }
    return s;
}

Body Body::object(const char* name, std::initializer_list<const char*> fields) const
{
    const auto it = value_->json.find(name);
    if (it == value_->json.end() || !it->is_object()) {
        throw BadRequest(std::string("field \"") + name + "\" is missing or not an object");
    }
    // Unknown names inside are reported with the field's name first, such as: in "box": unknown
    // field "z".
    only_fields(*it, fields, std::string("in \"") + name + "\": ");
    auto value = std::make_unique<Value>();
    value->json = *it;
    return Body(std::move(value));
}

} // namespace tools::edit
