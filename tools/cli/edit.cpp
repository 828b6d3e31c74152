// vlptv edit
#include "tools/cli/commands.h"
#include "tools/cli/reading_arguments.h"
#include "tools/common/failure.h"
#include "tools/common/text.h"
#include "tools/edit/server.h"

namespace tools::cli {
namespace {

// --port N: a usage error unless N is a port number.
int port_number(const std::string& text)
{
    const std::optional<long long> port = whole_number(text);
    if (!port || *port < 1 || *port > 65535) {
        throw UsageError("--port \"" + text + "\": not a port number (1 to 65535)");
    }
    return static_cast<int>(*port);
}

void run(const Arguments& args)
{
    edit::EditOptions options;
    options.input = args.operands()[0];
    options.table = args.operands()[1];
    options.read = reading_arguments(args);
    if (const auto port = args.value("--port")) {
        options.port = port_number(*port);
    }
    options.open_browser = !args.has("--no-open");
    edit::run_edit(options);
}

std::vector<Option> options()
{
    std::vector<Option> options{
        {.name = "--port",
         .value = "N",
         .help = "serve on 127.0.0.1 port N, 1 to 65535 (default: a free port)"},
        {.name = "--no-open", .help = "print the page's address but do not open the browser"},
    };
    const std::vector<Option> reads = reading_argument_declarations();
    options.insert(options.end(), reads.begin(), reads.end());
    return options;
}

} // namespace

const Command& edit_command()
{
    static const Command command{
        .name = "edit",
        .operands = {"INPUT", "TABLE.dat"},
        .options = options(),
        .operands_first = true,
        .summary = "check and fix the table in the browser: every frame with its box, the "
                   "filter's keys and controls, tracking, the saved picture, saving and "
                   "rendering. Serves a page on 127.0.0.1 and opens it; TABLE.dat may not exist "
                   "yet. Ctrl-C stops it; unsaved changes go to a recovery file beside the table.",
        .run = run,
    };
    return command;
}

} // namespace tools::cli
