// The forms every answer of the editor's server takes: JSON or text, with the headers that say
// not to store, frame, sniff or follow it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/edit/exchange.h"

namespace tools::edit {

inline constexpr const char* json_type = "application/json; charset=utf-8";
inline constexpr const char* text_type = "text/plain; charset=utf-8";

Response reply(int status, std::string type, std::string body);
Response json_reply(int status, const nlohmann::json& value);
// {"error": message}
Response error(int status, const std::string& message);
// Not to be stored, framed, sniffed or followed by a referrer.
void add_common_headers(Response& r);

// JSON as text; texts that came from outside may hold bytes that are not UTF-8: they are
// replaced, never a reason to fail.
std::string text_of(const nlohmann::json& value);

bool same_text_ignoring_case(std::string_view a, std::string_view b);
// Every value of a header (names compare without case).
std::vector<std::string> header_values(const Request& r, std::string_view name);

} // namespace tools::edit
