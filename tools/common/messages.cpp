/*
 * Prints notes and warnings on standard error. Each message is also passed to an observer set
 * separately for each thread.
 */
#include "tools/common/messages.h"

#include <cstdio>

namespace tools {
namespace {

// thread_local, so an observer set on one thread never receives another thread's messages.
thread_local std::function<void(const std::string&, const std::string&)> message_observer;

} // namespace

void note(const std::string& text)
{
    std::fprintf(stderr, "vlptv: note: %s\n", text.c_str());
    if (message_observer) {
        message_observer("note", text);
    }
}

void warn(const std::string& text)
{
    std::fprintf(stderr, "vlptv: warning: %s\n", text.c_str());
    if (message_observer) {
        message_observer("warning", text);
    }
}

void observe_messages(
    std::function<void(const std::string& level, const std::string& text)> observer)
{
    message_observer = std::move(observer);
}

} // namespace tools
