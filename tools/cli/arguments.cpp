/*
 * Parses a command's words against its table of options and operands, then checks the result,
 * throwing UsageError with a readable message at the first problem. An option is matched by name
 * or alias, and its value comes after "=" in a "--" word, or else from the next word unless that
 * word starts with "--". A bare "--" ends the options, and every other word becomes an operand.
 * After parsing, the required options, the one_of group and the operand count are checked, in that
 * order. asks_for_help looks at the raw words, so it can run before parsing and answer even when
 * the rest would fail.
 */
#include "tools/cli/arguments.h"

#include <algorithm>

#include "tools/common/failure.h"

namespace tools::cli {
namespace {

// The first option in table order whose name or non-empty alias matches is returned; nullptr means
// the option is unknown.
const Option* find_option(const Command& command, const std::string& name)
{
    for (const Option& o : command.options) {
        if (o.name == name || (!o.alias.empty() && o.alias == name)) {
            return &o;
        }
    }
    return nullptr;
}

// A word that cannot be an option's value: another option, or the end of the options.
bool option_like(const std::string& word) { return word.starts_with("--"); }

// Joins words with ", " and puts last_joint before the last one: {"a", "b", "c"} with " or " gives
// "a, b or c". A single word comes back alone, and an empty list gives "".
std::string listed(const std::vector<std::string>& words, const char* last_joint)
{
    std::string text;
    for (size_t i = 0; i < words.size(); i++) {
        text += (i == 0 ? "" : i + 1 == words.size() ? last_joint : ", ") + words[i];
    }
    return text;
}

// A missing required option fails at the first one in table order. All one_of options form a
// single group, and at least one of them must be given.
void check_needs(const Command& command, const Arguments& args)
{
    std::vector<std::string> one_of;
    bool any_of = false;
    for (const Option& o : command.options) {
        if (o.need == Need::required && !args.has(o.name)) {
            throw UsageError(command.name + " needs " + o.name +
                             (o.value.empty() ? "" : " " + o.value));
        }
        if (o.need == Need::one_of) {
            one_of.push_back(o.name);
            any_of = any_of || args.has(o.name);
        }
    }
    if (!one_of.empty() && !any_of) {
        throw UsageError(command.name + " needs " + listed(one_of, " or "));
    }
}

// The operands as the synopsis shows them: "TABLE", "TABLE ...", "OUTPUT".
std::vector<std::string> operand_words(const Command& command)
{
    std::vector<std::string> words = command.operands;
    if (command.repeated_operand >= 0) {
        words[static_cast<size_t>(command.repeated_operand)] += " ...";
    }
    return words;
}

// When the repeated operand is not the last one, only a minimum count is checked. When it is the
// last one, missing operands are still named but extra ones are accepted.
void check_operands(const Command& command, const std::vector<std::string>& operands)
{
    const bool last_repeats =
        command.repeated_operand >= 0 &&
        command.repeated_operand == static_cast<int>(command.operands.size()) - 1;
    if (command.repeated_operand >= 0 && !last_repeats) {
        if (operands.size() < command.operands.size()) {
            throw UsageError(command.name + " needs " + listed(operand_words(command), " and ") +
                             ": at least " + std::to_string(command.operands.size()) +
                             " operands, " + std::to_string(operands.size()) + " given");
        }
        return;
    }
    if (operands.size() < command.operands.size()) {
        const std::vector<std::string> missing(
            command.operands.begin() + static_cast<long>(operands.size()), command.operands.end());
        // For example, with operands {"INPUT", "OUTPUT"} and one word given, the message is "X
        // needs INPUT and OUTPUT: OUTPUT is missing".
        throw UsageError(command.name + " needs " + listed(command.operands, " and ") + ": " +
                         listed(missing, " and ") + (missing.size() == 1 ? " is" : " are") +
                         " missing");
    }
    // The first extra word is quoted: "X takes INPUT only; "y" is one too many".
    if (operands.size() > command.operands.size() && !last_repeats) {
        throw UsageError(command.name +
                         (command.operands.empty()
                              ? " takes no operands"
                              : " takes " + listed(command.operands, " and ") + " only") +
                         "; \"" + operands[command.operands.size()] + "\" is one too many");
    }
}

} // namespace

Arguments::Arguments(const Command& command, const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& word = args[i];
        if (word == "--") {
            operands_.insert(operands_.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // Any word of two or more characters that starts with "-", such as "-5", is looked up as
        // an option, so it is an unknown option unless the table lists it.
        if (word.size() < 2 || word[0] != '-') {
            operands_.push_back(word); // "-" alone is an operand too
            continue;
        }
        // "=" splits only "--" words, so a short word like "-k=v" is looked up whole.
        const size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        const Option* option = find_option(command, name);
        if (option == nullptr) {
            throw UsageError("unknown option " + name + " for " + command.name);
        }
        std::string value;
        if (option->value.empty()) {
            if (equals != std::string::npos) {
                throw UsageError(option->name + " takes no value");
            }
        } else if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < args.size() && !option_like(args[i + 1])) {
            value = args[++i];
        } else {
            throw UsageError(option->name + " needs a value: " + option->name + " " +
                             option->value);
        }
        // The duplicate check comes after the value is parsed, so a missing value is reported
        // first.
        if (!option->repeatable && has(option->name)) {
            throw UsageError(option->name + " is given twice");
        }
        given_.push_back(Given{option->name, value});
    }
    // Missing options are reported before operand errors.
    check_needs(command, *this);
    check_operands(command, operands_);
}

bool Arguments::has(const std::string& name) const
{
    return std::any_of(given_.begin(), given_.end(),
                       [&](const Given& g) { return g.name == name; });
}

// Returns the first given value; for a repeatable option the later values are not returned here.
std::optional<std::string> Arguments::value(const std::string& name) const
{
    for (const Given& g : given_) {
        if (g.name == name) {
            return g.value;
        }
    }
    return std::nullopt;
}

// Words are scanned without parsing, so a "-h" standing as another option's value still asks for
// help; only words after "--" are ignored.
bool asks_for_help(const std::vector<std::string>& args)
{
    for (const std::string& word : args) {
        if (word == "--") {
            return false;
        }
        if (word == "--help" || word == "-h") {
            return true;
        }
    }
    return false;
}

} // namespace tools::cli
