// Notes and warnings on standard error, in the one form every command uses.
#pragma once

#include <functional>
#include <string>

namespace tools {

// "vlptv: note: <text>": something not kept exactly as it came, said before the work.
void note(const std::string& text);
// "vlptv: warning: <text>": something the user must look at.
void warn(const std::string& text);

// From now on every note and warning given on the calling thread also goes to observer
// (level "note" or "warning", the text); an empty function ends that.
void observe_messages(
    std::function<void(const std::string& level, const std::string& text)> observer);

} // namespace tools
