/*
 * Keeps the answers to recent POST changes by the page's request id, so a repeated request is
 * answered from memory. request_id pulls the id out of the body, and once runs the answer a single
 * time per id. Entries sit in a deque in arrival order, under one mutex.
 */
#include "tools/edit/answered.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tools/edit/body.h"
#include "tools/edit/replies.h"

namespace tools::edit {

Response AnsweredChanges::once(const std::string& id, const std::string& path,
                               const std::string& body, const std::function<Response()>& answer)
{
    // With no id nothing is recorded, so the change runs each time it comes.
    if (id.empty()) {
        return answer();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto seen = std::find_if(answered_.begin(), answered_.end(),
                                       [&](const Answered& a) { return a.id == id; });
        if (seen != answered_.end()) {
            if (seen->path != path || seen->body != body) {
                throw BadRequest("request " + id + " came before as another request");
            }
            if (!seen->answer) {
                return error(503, "request " + id + " is being answered; ask again");
            }
            return *seen->answer;
        }
        // When full, the oldest finished entry is dropped; entries still in progress are never
        // dropped, so when all are in progress the deque grows past kept.
        if (answered_.size() == kept) {
            const auto done = std::find_if(answered_.begin(), answered_.end(),
                                           [](const Answered& a) { return a.answer.has_value(); });
            if (done != answered_.end()) {
                answered_.erase(done);
            }
        }
        // The entry goes in with no answer before the mutex is released, so a copy arriving while
        // answer() runs gets the 503; answer() itself runs unlocked.
        answered_.push_back(Answered{id, path, body, std::nullopt});
    }
    std::optional<Response> r;
    try {
        r = answer();
    } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A failed answer leaves no entry, so a resend runs it again.
        std::erase_if(answered_, [&](const Answered& a) { return a.id == id; });
        throw;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Answered& a : answered_) {
        if (a.id == id) {
            a.answer = r;
        }
    }
    return *r;
}

std::string request_id(const std::string& body)
{
    if (body.size() > Body::max_bytes) {
        return "";
    }
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (!value.is_object() || !value.contains("request")) {
        return "";
    }
    const nlohmann::json& field = value["request"];
    // A "request" that is not text becomes an empty id and is refused below as BadRequest, unlike
    // an absent one.
    const std::string id = field.is_string() ? field.get<std::string>() : "";
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    };
    if (id.empty() || id.size() > AnsweredChanges::id_limit ||
        !std::all_of(id.begin(), id.end(), allowed)) {
        throw BadRequest("field \"request\" is not 1-" + std::to_string(AnsweredChanges::id_limit) +
                         " letters, digits, '-' or '_'");
    }
    return id;
}

} // namespace tools::edit
