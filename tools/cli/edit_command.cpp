/*
 * Turns edit's split operands and option pairs into an EditOptions and serves the editor with it.
 * Exactly two operands are accepted. Options are read in order: --port is parsed and
 * range-checked, --no-open turns off opening the browser, and any other name is passed over here.
 * The reading options arrive already parsed in read.
 */
#include "tools/cli/edit_command.h"

#include "tools/common/failure.h"
#include "tools/common/text.h"
#include "tools/edit/server.h"

namespace tools {

const std::vector<std::string> edit_value_options = {"--port"};
const std::vector<std::string> edit_flag_options = {"--no-open"};

void edit_command(const std::vector<std::string>& operands,
                  const std::vector<std::pair<std::string, std::string>>& options,
                  const ReadOptions& read)
{
    if (operands.size() != 2) {
        throw UsageError("edit needs INPUT and TABLE.dat (" + std::to_string(operands.size()) +
                         " given)");
    }
    edit::EditOptions edit;
    edit.input = operands[0];
    edit.table = operands[1];
    edit.read = read;
    // A later --port replaces an earlier one's value.
    for (const auto& [name, value] : options) {
        if (name == "--port") {
            const std::optional<long long> port = whole_number(value);
            // Rejects text that is not a whole number and anything outside 1..65535, so "abc", "0"
            // and "70000" are usage errors.
            if (!port || *port < 1 || *port > 65535) {
                throw UsageError("--port \"" + value + "\": not a port number (1 to 65535)");
            }
            // The range check above guarantees the value fits an int.
            edit.port = static_cast<int>(*port);
        } else if (name == "--no-open") {
            edit.open_browser = false;
        }
    }
    edit::run_edit(edit);
}

} // namespace tools
