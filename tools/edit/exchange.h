// What the editor's server takes and gives, with no socket in between: a request (method,
// target, headers, body), a response, and the session they belong to.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tools::edit {

struct Request {
    std::string method;
    std::string target; // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // Content-Type among them
    std::string body;
    std::string header(const std::string& name) const;
};

struct Session {
    int port = 0;
    std::string token;      // the secret the page's address carries
    std::string table_path; // the one table read and written
    double margin = 20;     // tracking: percent of the box added on each side
};

// A request's path and its query pairs, as admitted.
using Query = std::vector<std::pair<std::string, std::string>>;

} // namespace tools::edit
