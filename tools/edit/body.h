// Request bodies, parsed strictly: one JSON object of at most a few kilobytes whose fields are
// exactly those a request takes, each of its own type and range. Anything else is refused with
// a message saying what is wrong, before any change is made.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace tools::edit {

// A request the server refuses as malformed (400), with the reason.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Body {
  public:
    static constexpr size_t max_bytes = 16 * 1024;

    // Refuses (BadRequest) text longer than max_bytes, that is not one JSON object, that has
    // a name twice or a name outside fields, or that nests deeper than one object inside.
    Body(const std::string& text, std::initializer_list<const char*> fields);
    ~Body();
    Body(Body&&) noexcept;

    // Required fields; BadRequest when missing or of another type or range.
    long long integer(const char* name, long long min, long long max) const;
    bool boolean(const char* name) const;
    std::string text(const char* name, size_t max_length) const;
    // A field holding an object, with exactly the given fields.
    Body object(const char* name, std::initializer_list<const char*> fields) const;
    bool has(const char* name) const;

  private:
    struct Value;
    explicit Body(std::unique_ptr<Value> value);
    std::unique_ptr<Value> value_;
};

} // namespace tools::edit
