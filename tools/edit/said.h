// What the server tells the page: a key of the page's catalogue of messages with the values it
// fills in, beside the same message in English for everything else that reads the answers (the
// terminal, scripts, the tests). A field "F" holding the English text has "F_said" beside it:
// {"key", "values"}. Values are numbers, frame runs, file names and, under "detail", the English
// text of a reason that has no key of its own (a system's error, a video's note).
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tools::edit {

struct Said {
    std::string key;
    nlohmann::json values = nlohmann::json::object();
    std::string text;
};

// A reason with no key of its own: the page words the frame around its English text.
inline Said said_detail(const char* key, std::string text)
{
    return Said{key, nlohmann::json{{"detail", text}}, text};
}

inline nlohmann::json said_json(const Said& s)
{
    return nlohmann::json{{"key", s.key}, {"values", s.values}};
}

// out[field] = the English text, out[field + "_said"] = its key and values.
inline void put_said(nlohmann::json& out, const std::string& field, const Said& s)
{
    out[field] = s.text;
    out[field + "_said"] = said_json(s);
}

} // namespace tools::edit
