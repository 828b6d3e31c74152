// vlptv edit: the editor's page served on 127.0.0.1 by the program itself.
#pragma once

#include <string>

#include "tools/video/numbering.h"

namespace tools::edit {

struct EditOptions {
    std::string input;
    std::string table;
    int port = 0; // 0: a free port
    bool open_browser = true;
    ReadOptions read;
};

// Serves the page until Ctrl-C (SIGINT, SIGTERM or SIGHUP). Prints the address with its token
// and opens the default browser on it. On the signal, unsaved changes go to the recovery files
// beside the table, and Failure says where; with everything saved it returns normally. Failure
// for a video or table that cannot be read, or a port that cannot be had.
void run_edit(const EditOptions& options);

} // namespace tools::edit
