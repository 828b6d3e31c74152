/*
 * Reads and writes whole files, turning failures into Failure messages that name the file. It also
 * refuses a command line that gives one file twice, with a UsageError.
 */
#include "tools/common/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/common/failure.h"

namespace tools {

std::string read_file(const std::filesystem::path& path, const char* what)
{
    // A folder is checked first so that the message says so rather than giving a plain read error.
    if (std::filesystem::is_directory(path)) {
        throw Failure(std::string("cannot read ") + what + " " + path.string() +
                      ": it is a folder");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(std::string("cannot read ") + what + " " + path.string() + ": " +
                      std::strerror(errno));
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a bad stream counts as a read error; reaching the end of the file is the normal
    // outcome.
    if (in.bad()) {
        throw Failure(std::string("cannot read ") + what + " " + path.string());
    }
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes,
                const std::string& name)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failure to flush the last bytes show in the stream's state.
    file.close();
    if (!file) {
        throw Failure("cannot write " + name);
    }
}

void refuse_file_given_twice(const std::vector<std::string>& paths, const std::string& label,
                             const std::string& why)
{
    for (size_t i = 0; i < paths.size(); i++) {
        // Each pair is compared once, so the first repeat in argument order is reported, naming
        // the earlier path.
        for (size_t j = 0; j < i; j++) {
            std::error_code error;
            const bool same_name = paths[i] == paths[j];
            // equivalent is consulted only when the names differ. Its error_code form does not
            // throw for a missing path; it returns false, so that pair is not a repeat.
            if (same_name || std::filesystem::equivalent(paths[i], paths[j], error)) {
                throw UsageError(label + paths[i] + " is given twice" +
                                 (same_name ? "" : " (it is " + paths[j] + ")") + ": " + why);
            }
        }
    }
}

} // namespace tools
