// The answers to the latest changes, by the request id the page gives each (the body's
// "request"). A change the page sends again because its answer was lost (the network, a proxy)
// gets the answer it was given the first time and is not made a second time; a copy that comes
// while the first is still being answered is told to ask again (503).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tools/edit/exchange.h"

namespace tools::edit {

class AnsweredChanges {
  public:
    // How many answers are kept: a page sends its changes one after another, so only its latest
    // can come again.
    static constexpr size_t kept = 64;
    // Longest request id taken.
    static constexpr size_t id_limit = 64;

    // The answer to the request with this id, path and body: answer() run once for an id (every
    // time for an empty one), its answer kept; one it throws is not kept, so that a copy is
    // answered afresh. BadRequest when the id came before with another path or body: an id
    // names one request.
    Response once(const std::string& id, const std::string& path, const std::string& body,
                  const std::function<Response()>& answer);

  private:
    struct Answered {
        std::string id, path, body;
        std::optional<Response> answer; // none while it is being answered
    };
    std::mutex mutex_;
    std::deque<Answered> answered_;
};

// The request id of a POST body ("request": 1-64 letters, digits, '-' or '_'); empty when it
// has none, or is too long or not a JSON object (the route refuses those itself). BadRequest for an
// id of another form.
std::string request_id(const std::string& body);

} // namespace tools::edit
