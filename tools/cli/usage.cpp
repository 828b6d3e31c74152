/*
 * Builds every usage text from the Command and Option declarations. synopsis_items turns a command
 * into bare, bracketed or grouped items, and wrapped lays words into lines of at most 96 columns
 * with a hanging indent. The public functions combine synopses, summaries and an aligned option
 * table. Full help texts end with the shared line about outputs and exit status.
 */
#include "tools/cli/usage.h"

#include <algorithm>
#include <cctype>

#include "tools/common/text.h"

namespace tools::cli {
namespace {

constexpr size_t width = 96;
constexpr char closing[] =
    "Outputs appear only when complete. Exit status: 0 done, 1 failed, 2 wrong usage.\n";

// Words laid out in lines of at most `width` columns (a longer word stands alone): the first
// line after `first`, the others after `indent` spaces.
std::string wrapped(const std::vector<std::string>& words, const std::string& first, size_t indent)
{
    // For example, with first "usage: vlptv x " (15 columns) and indent 15, a word joins the line
    // while length plus one space plus the word stays within 96. Otherwise a new line of 15 spaces
    // starts. A word is always placed on an empty line, so no line is left without a word.
    std::string text, line = first;
    bool line_empty = true;
    for (const std::string& word : words) {
        if (!line_empty && line.size() + 1 + word.size() > width) {
            text += line + "\n";
            line = std::string(indent, ' ');
            line_empty = true;
        }
        line += (line_empty ? "" : " ") + word;
        line_empty = false;
    }
    // Trailing spaces are trimmed from the last line, which matters when first ends in a space and
    // there are no words. The result always ends in a newline.
    return text + std::string(line.substr(0, line.find_last_not_of(' ') + 1)) + "\n";
}

std::string capitalised(std::string text)
{
    if (!text.empty()) {
        // Cast to unsigned char because std::toupper is undefined for negative char values.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::vector<std::string> words_of(const std::string& paragraph)
{
    std::vector<std::string> words;
    // Dropping empty pieces keeps runs of spaces in a summary or help from becoming empty words.
    for (const std::string& w : split(paragraph, ' ')) {
        if (!w.empty()) {
            words.push_back(w);
        }
    }
    return words;
}

// "--regions FILE", "-y", "--key N:X,Y,W,H ...".
std::string synopsis_item(const Option& o)
{
    // The alias, when present, stands for the option in the synopsis; command_help shows both
    // names.
    std::string item = o.alias.empty() ? o.name : o.alias;
    if (!o.value.empty()) {
        item += " " + o.value;
    }
    return o.repeatable ? item + " ..." : item;
}

// The operands as the synopsis names them: "TABLE.dat ..." for a last one that repeats.
std::vector<std::string> operand_items(const Command& command)
{
    std::vector<std::string> items = command.operands;
    if (command.last_operand_repeats && !items.empty()) {
        items.back() += " ...";
    }
    return items;
}

std::vector<std::string> synopsis_items(const Command& command)
{
    std::vector<std::string> items;
    if (command.operands_first) {
        items = operand_items(command);
    }
    std::string one_of;
    for (const Option& o : command.options) {
        if (o.need == Need::one_of) {
            // The group stands where its first option is declared.
            if (one_of.empty()) {
                // The group's place is held by an empty item at its first option. After the loop,
                // the first empty item is replaced by the finished group, for example "{--a X |
                // --b}".
                items.emplace_back();
                one_of = "{";
            } else {
                one_of += " | ";
            }
            one_of += synopsis_item(o);
            continue;
        }
        // Required options appear bare and all others in brackets; one_of options appear only
        // inside the group.
        items.push_back(o.need == Need::required ? synopsis_item(o) : "[" + synopsis_item(o) + "]");
    }
    if (!one_of.empty()) {
        *std::find(items.begin(), items.end(), std::string()) = one_of + "}";
    }
    if (!command.operands_first) {
        const std::vector<std::string> operands = operand_items(command);
        items.insert(items.end(), operands.begin(), operands.end());
    }
    return items;
}

// The synopsis after `lead`, its continuation lines under the first item.
std::string synopsis_after(const std::string& lead, const Command& command)
{
    const std::string start = lead + "vlptv " + command.name + " ";
    // Continuation lines are indented by the width of start, so they line up under the first item.
    return wrapped(synopsis_items(command), start, start.size());
}

} // namespace

std::string synopsis(const Command& command) { return synopsis_after("", command); }

std::string synopsis(const std::vector<const Command*>& commands)
{
    std::string text;
    for (const Command* c : commands) {
        text += synopsis(*c);
    }
    return text;
}

std::string command_help(const Command& command)
{
    std::string text = synopsis_after("usage: ", command) + "\n" +
                       wrapped(words_of(capitalised(command.summary)), "", 0);
    if (!command.options.empty()) {
        std::vector<std::string> names;
        size_t column = 0;
        for (const Option& o : command.options) {
            names.push_back((o.alias.empty() ? "" : o.alias + ", ") + o.name +
                            (o.value.empty() ? "" : " " + o.value));
            column = std::max(column, names.back().size());
        }
        // The help column is the widest option name, capped at 30, plus 4. For example, a widest
        // name of "-y, --overwrite" (15) gives 19, and a name of 40 gives 34.
        column = std::min<size_t>(column, 30) + 4;
        text += "\noptions:\n";
        for (size_t i = 0; i < names.size(); i++) {
            const std::string left = "  " + names[i];
            // For example, with column 19 and left "  --regions FILE" (16), 16+2 ≤ 19, so the help
            // follows on the same line after 3 spaces of padding. A longer name stands alone, and
            // its help starts on the next line at the column.
            text += left.size() + 2 <= column
                        ? wrapped(words_of(command.options[i].help),
                                  left + std::string(column - left.size(), ' '), column)
                        : left + "\n" +
                              wrapped(words_of(command.options[i].help), std::string(column, ' '),
                                      column);
        }
    }
    return text + "\n" + closing;
}

std::string general_help(const std::vector<const Command*>& commands)
{
    std::string text = "usage:\n";
    for (const Command* c : commands) {
        // Each summary sits under its synopsis, indented 6 columns against the synopsis's 2.
        text += synopsis_after("  ", *c) + wrapped(words_of(c->summary), "      ", 6);
    }
    return text + "\n  vlptv COMMAND --help   the command's options\n  vlptv --version\n\n" +
           closing;
}

std::string usage_reminder(const Command& command)
{
    return synopsis_after("usage: ", command) + "Run \"vlptv " + command.name +
           " --help\" for its options.\n";
}

std::string usage_reminder(const std::vector<const Command*>& commands)
{
    std::string text = "usage:\n";
    for (const Command* c : commands) {
        text += synopsis_after("  ", *c);
    }
    return text + "Run \"vlptv --help\" for what each does.\n";
}

} // namespace tools::cli
