// vlptv edit: the editor's page served on 127.0.0.1 by the program itself.
#pragma once

#include <string>
#include <vector>

#include "tools/video/numbering.h"

namespace tools::edit {

struct EditOptions {
    std::string input;
    std::vector<std::string> tables; // one per object, at least one

    int port = 0; // 0: a free port
    bool open_browser = true;
    // --whole: the page's keys move and resize boxes from where they are, bounded by the
    // picture; its render masks boxes anywhere (tools/rendering/render.h).
    bool whole = false;
    ReadOptions read;
};

// Serves the page until Ctrl-C (SIGINT, SIGTERM or SIGHUP). Prints the address with its token
// and opens the default browser on it. On the signal, unsaved changes go to the recovery files
// beside their tables, and Failure says where; with everything saved it returns normally.
// Failure for a video or table that cannot be read, a table that could not be saved or that
// another program holds, or a port that cannot be had; UsageError for one table given twice.
void run_edit(const EditOptions& options);

} // namespace tools::edit
