/*
 * Gates every request before its route. admit checks, in a fixed order, the Host header, the
 * target's shape, the method, the one-time trade of the address's token for a cookie, the cookie,
 * and for POSTs under /api/ the further checks in admit_change. Each refusal comes back as a ready
 * Response; nothing means the request goes on, with its path and query left in Admitted. signed_in
 * and the token trade share same_secret and the port-named cookie.
 */
#include "tools/edit/admission.h"

#include <algorithm>

#include "tools/common/text.h"
#include "tools/edit/replies.h"

namespace tools::edit {
namespace {

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b)
{
    // Texts of different lengths are told apart at once; texts of equal length are compared over
    // every byte, whatever the first difference.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); i++) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

std::string cookie_name(const Session& session)
{
    // The port is in the name because browsers do not keep cookies apart by port, so sessions on
    // two ports of one host keep separate cookies.
    return "vlptv_edit_" + std::to_string(session.port);
}

// The value of cookie name in the Cookie headers; empty when absent.
std::string cookie(const Request& r, const std::string& name)
{
    for (const std::string& header : header_values(r, "Cookie")) {
        for (const std::string& part : split(header, ';')) {
            const std::string_view item = trimmed(part);
            const size_t eq = item.find('=');
            // The first pair with exactly this name wins; parts without '=' are skipped.
            if (eq != std::string_view::npos && item.substr(0, eq) == name) {
                return std::string(item.substr(eq + 1));
            }
        }
    }
    return "";
}

bool plain_char(char c, std::string_view extra)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
}

// "/api/frame?n=12" -> path and query pairs; false for anything but plain names and values.
bool split_target(const std::string& target, std::string& path, Query& query)
{
    // Targets over 512 bytes, or not starting with '/', are refused before any parsing.
    if (target.empty() || target[0] != '/' || target.size() > 512) {
        return false;
    }
    const size_t mark = target.find('?');
    path = target.substr(0, mark);
    if (!std::all_of(path.begin(), path.end(), [](char c) { return plain_char(c, "/._-"); })) {
        return false;
    }
    if (mark == std::string::npos) {
        return true;
    }
    for (const std::string& item : split(target.substr(mark + 1), '&')) {
        const size_t eq = item.find('=');
        // A pair without '=' or with an empty name is refused; an empty value, as in "n=", passes.
        if (eq == std::string::npos || eq == 0) {
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (!std::all_of(key.begin(), key.end(), [](char c) { return plain_char(c, "_"); }) ||
            !std::all_of(value.begin(), value.end(), [](char c) { return plain_char(c, "_-"); })) {
            return false;
        }
        // A name given twice, as in "n=1&n=2", refuses the whole target rather than picking one.
        for (const auto& [k, v] : query) {
            if (k == key) {
                return false;
            }
        }
        query.emplace_back(key, value);
    }
    return true;
}

std::optional<Response> admit_change(const Request& request, const std::string& host,
                                     const Admitted& admitted)
{
    const std::vector<std::string> types = header_values(request, "Content-Type");
    // Exactly one Content-Type, matched as a case-insensitive prefix, so "application/json;
    // charset=utf-8" passes.
    if (types.size() != 1 || lowercase(types[0]).rfind("application/json", 0) != 0) {
        return error(415, "changes are sent as application/json");
    }
    // Origin and Sec-Fetch-Site are checked only when present, and every copy of either must
    // match.
    for (const std::string& origin : header_values(request, "Origin")) {
        if (origin != "http://" + host) {
            return error(403, "refused: the request comes from another site (" + origin + ")");
        }
    }
    for (const std::string& site : header_values(request, "Sec-Fetch-Site")) {
        if (site != "same-origin") {
            return error(403, "refused: the request comes from another site");
        }
    }
    if (!admitted.query.empty()) {
        return error(400, "changes take no query");
    }
    return std::nullopt;
}

} // namespace

bool signed_in(const Request& request, const Session& session)
{
    return same_secret(cookie(request, cookie_name(session)), session.token);
}

std::optional<Response> admit(const Request& request, const Session& session, Admitted& admitted)
{
    const std::string port = std::to_string(session.port);
    const std::vector<std::string> hosts = header_values(request, "Host");
    if (hosts.size() != 1 || (hosts[0] != "127.0.0.1:" + port &&
                              !same_text_ignoring_case(hosts[0], "localhost:" + port))) {
        return reply(403, text_type,
                     "refused: this server answers only to http://127.0.0.1:" + port + "/\n");
    }
    if (!split_target(request.target, admitted.path, admitted.query)) {
        return error(404, "no such page");
    }
    admitted.get = request.method == "GET";
    if (!admitted.get && request.method != "POST") {
        Response r = error(405, "only GET and POST are answered");
        r.headers.emplace_back("Allow", "GET, POST");
        return r;
    }
    // The first page load trades the address's token for the cookie, then drops it from the
    // address bar.
    if (admitted.path == "/" && admitted.get && !admitted.query.empty()) {
        if (admitted.query.size() != 1 || admitted.query[0].first != "token" ||
            !same_secret(admitted.query[0].second, session.token)) {
            return reply(403, text_type,
                         "refused: the address's token is not this session's; open the address "
                         "vlptv edit printed\n");
        }
        Response r = reply(303, text_type, "signed in\n");
        r.headers.emplace_back("Location", "/");
        r.headers.emplace_back("Set-Cookie", cookie_name(session) + "=" + session.token +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
        return r;
    }
    if (!signed_in(request, session)) {
        return reply(403, text_type,
                     "refused: open the address vlptv edit printed (with its token)\n");
    }
    // Changes come from the page itself: JSON (which a form on another site cannot send
    // without asking first), from this origin when the browser says where from.
    if (!admitted.get && admitted.path.rfind("/api/", 0) == 0) {
        return admit_change(request, hosts[0], admitted);
    }
    return std::nullopt;
}

} // namespace tools::edit
