/*
 * Writes TABLE.flags.txt beside the table only when there are more runs than the summary shows,
 * through a temporary file that is committed once written.
 */
#include "tools/track/flags_file.h"

#include <filesystem>

#include "tools/common/files.h"
#include "tools/common/output_file.h"

namespace tools::tracking {

void write_flags_file(Summary& s, const std::vector<FrameRun>& runs, bool overwrite)
{
    // The path is never recorded when nothing is left out, so s.flags_file stays as it was.
    if (runs.size() <= static_cast<size_t>(s.most_runs)) {
        return;
    }
    const std::filesystem::path path =
        std::filesystem::path(s.output).replace_extension(".flags.txt");
    s.flags_file = path.string();
    // symlink_status also counts a dangling symbolic link as a file already there.
    if (!overwrite && std::filesystem::exists(std::filesystem::symlink_status(path))) {
        return;
    }
    OutputFile flags(path, overwrite ? Existing::replace : Existing::fail);
    write_file(flags.temp(), flags_file_text(runs), s.flags_file);
    flags.commit();
    s.flags_file_written = true;
}

} // namespace tools::tracking
