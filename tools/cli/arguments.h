// The one argument layer of vlptv: each command declares its options and operands once, and
// the parser, the usage texts and the README's synopsis all read that declaration.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tools::cli {

// Whether a command can run without an option.
enum class Need {
    optional, // [--name VALUE]
    required, // --name VALUE
    one_of,   // {--a A | --b | ...}: at least one of the command's one_of options
};

struct Option {
    std::string name = {};  // "--regions"
    std::string value = {}; // what the value is, "FILE"; empty for a switch that takes none
    std::string help = {};  // one line for the command's --help
    Need need = Need::optional;
    bool repeatable = false; // "--key N:X,Y,W,H ...": may be given more than once
    std::string alias = {};  // a short form, "-y"; shown in the synopsis instead of the name
};

class Arguments;

struct Command {
    std::string name = {};
    std::vector<std::string> operands = {}; // "INPUT", "OUTPUT": each required, in this order
    std::vector<Option> options = {};       // in the synopsis's order
    bool operands_first = false;            // the synopsis gives the operands before the options
    // The operand at this index may be given more than once ("TABLE ..."); -1 for none.
    int repeated_operand = -1;
    std::string summary = {}; // what the command does, one paragraph
    void (*run)(const Arguments&) = nullptr;
};

// One option as given: its declared name (an alias is given as its name) and its value, empty
// for a switch.
struct Given {
    std::string name;
    std::string value;
};

class Arguments {
  public:
    // Splits args (those after the command's name) by the command's declaration: "--name
    // VALUE", "--name=VALUE", a switch, an alias, operands, and "--" before operands that
    // begin with a dash. UsageError, naming the option or operand, for an unknown option, one
    // given twice that is not repeatable, a value missing or given to a switch, a required
    // option missing (or none of the one_of options), and a missing or extra operand (none is
    // extra after a last operand that repeats).
    Arguments(const Command& command, const std::vector<std::string>& args);

    const std::vector<std::string>& operands() const { return operands_; }
    // Every option in the order given.
    const std::vector<Given>& given() const { return given_; }
    bool has(const std::string& name) const;
    // The value of an option given once; nothing when it was not given.
    std::optional<std::string> value(const std::string& name) const;

  private:
    std::vector<std::string> operands_;
    std::vector<Given> given_;
};

// Whether args (those after the command's name) ask for help: --help or -h before any "--".
bool asks_for_help(const std::vector<std::string>& args);

} // namespace tools::cli
