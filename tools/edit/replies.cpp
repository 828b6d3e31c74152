/*
 * Builds the server's responses: reply sets the status, one Content-Type header and the body,
 * json_reply fills the body through text_of, and error wraps a message as {"error": message}.
 * add_common_headers is a separate step, applied once a response exists. Header names compare
 * through same_text_ignoring_case, so Response::header gives the first match and header_values
 * gives every match in order.
 */
#include "tools/edit/replies.h"

#include "tools/common/text.h"

namespace tools::edit {

using nlohmann::json;

std::string Response::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (same_text_ignoring_case(key, name)) {
            return value;
        }
    }
    // No match gives an empty string, so a missing header reads the same as one sent empty.
    return "";
}

void add_common_headers(Response& r)
{
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    r.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
}

Response reply(int status, std::string type, std::string body)
{
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(type));
    r.body = std::move(body);
    return r;
}

std::string text_of(const json& value)
{
    // An indent of -1 gives compact one-line text, and the replace handler substitutes bytes that
    // are not UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Response json_reply(int status, const json& value)
{
    return reply(status, json_type, text_of(value));
}

Response error(int status, const std::string& message)
{
    return json_reply(status, json{{"error", message}});
}

bool same_text_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && lowercase(a) == lowercase(b);
}

std::vector<std::string> header_values(const Request& r, std::string_view name)
{
    std::vector<std::string> values;
    for (const auto& [key, value] : r.headers) {
        if (same_text_ignoring_case(key, name)) {
            values.push_back(value);
        }
    }
    return values;
}

} // namespace tools::edit
