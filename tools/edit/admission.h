// Who may ask the editor's server, and what: every request passes here before any route.
//
// - the Host header must be 127.0.0.1:PORT or localhost:PORT (a page elsewhere that reaches
//   the loopback port through DNS rebinding names its own host);
// - the target is a plain path with plain name=value pairs, each name once;
// - only GET and POST are answered;
// - every request but the first page load carries the session's token in a cookie, which
//   that page load (?token=...) sets, HttpOnly and SameSite=Strict, before sending the browser
//   on to the address without it;
// - changes (POST to /api/) come as JSON, without a query, from the page's own origin (Origin
//   and Sec-Fetch-Site when the browser sends them).
#pragma once

#include <optional>
#include <string>

#include "tools/edit/exchange.h"

namespace tools::edit {

struct Admitted {
    bool get = false; // GET; POST otherwise
    std::string path;
    Query query;
};

// The answer for a request refused (or the 303 that trades the token for the cookie); nothing
// when the request may go on to its route, described in admitted.
std::optional<Response> admit(const Request& request, const Session& session, Admitted& admitted);

// Whether the request carries this session's cookie.
bool signed_in(const Request& request, const Session& session);

} // namespace tools::edit
