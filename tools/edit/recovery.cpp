/*
 * Names, lists, writes and removes a table's recovery pairs: a copy of the table and its keyframe
 * file. Naming builds the names, either beside the table or in a private per-user folder, where a
 * checksum of the table's whole path joins the stem so tables with one stem in different folders
 * get different names. write_new_recovery tries numbers from 1 upward and takes the first whose
 * table and keyframe names are both free, never writing over a file; write_recovery rewrites an
 * existing pair; recovery_files lists both places in number order.
 */
#include "tools/edit/recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tools/common/checksum.h"
#include "tools/common/failure.h"
#include "tools/common/table_lock.h"
#include "tools/edit/files.h"
#include "tools/edit/sidecar.h"

namespace tools::edit {
namespace {

namespace fs = std::filesystem;

// What a table's recovery names are made of: "t.recovered" or "t-<checksum>.recovered" before
// the number, ".dat" after.
struct Naming {
    fs::path folder;
    std::string lead, extension;
    std::string name(int k) const
    {
        // For plate.dat beside it: k=1 gives plate.recovered.dat, k=2 gives plate.recovered-2.dat.
        return lead + (k <= 1 ? "" : "-" + std::to_string(k)) + extension;
    }
    // k of a name of this table's; 0 for any other name.
    int number(const std::string& name) const
    {
        // The name must start with lead and end with extension, with room for both.
        if (name.size() < lead.size() + extension.size() || name.rfind(lead, 0) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
            return 0;
        }
        const std::string middle =
            name.substr(lead.size(), name.size() - lead.size() - extension.size());
        if (middle.empty()) {
            return 1;
        }
        // The middle must be '-' and 1 to 6 digits without a leading zero: "-12" gives 12; "-012"
        // gives 0, and "-1" gives 0 below since k=1 has no number. Six digits keep stoi in range.
        if (middle.size() < 2 || middle.size() > 7 || middle[0] != '-' || middle[1] == '0' ||
            !std::all_of(middle.begin() + 1, middle.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return 0;
        }
        const int k = std::stoi(middle.substr(1));
        return k >= 2 ? k : 0;
    }
};

// The table's whole path, links followed, as its checksum names it in the private folder.
std::string whole_path(const std::string& table_path)
{
    std::error_code error;
    const fs::path followed = fs::absolute(followed_path(table_path), error);
    const fs::path whole = fs::weakly_canonical(followed, error);
    // On an error the absolute, link-followed path is used without normalizing.
    return (error ? followed : whole).string();
}

Naming beside(const std::string& table_path)
{
    const fs::path table(table_path);
    return {table.parent_path(), table.stem().string() + ".recovered", table.extension().string()};
}

Naming in_private_folder(const std::string& table_path)
{
    const fs::path table(table_path);
    char checksum[17];
    // The 64-bit checksum as 16 zero-padded hex digits, which with the NUL fill the 17 bytes.
    std::snprintf(checksum, sizeof checksum, "%016" PRIx64, fnv1a(whole_path(table_path)));
    return {private_recovery_folder(), table.stem().string() + "-" + checksum + ".recovered",
            table.extension().string()};
}

// Whether anything is at path, a dangling link included.
bool taken(const fs::path& path)
{
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

void make_private_folder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw Failure("cannot make the private folder " + folder.string() + " (" + error.message() +
                      ")");
    }
    // Only the last folder is narrowed to its owner; parents create_directories made keep the
    // default mode.
    chmod(folder.c_str(), 0700);
}

} // namespace

std::string recovery_path(const std::string& table_path, int k)
{
    const Naming n = beside(table_path);
    return (n.folder / n.name(k)).string();
}

std::string private_recovery_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    // XDG_STATE_HOME, then HOME/.local/state, then the temporary folder, then /tmp, each variable
    // only when absolute; e.g. HOME=/home/u alone gives /home/u/.local/state/vlptv.
    const fs::path folder = state != nullptr && state[0] == '/' ? fs::path(state)
                            : home != nullptr && home[0] == '/'
                                ? fs::path(home) / ".local" / "state"
                                : (error ? fs::path("/tmp") : temporary);
    return (folder / "vlptv").string();
}

std::vector<std::string> recovery_files(const std::string& table_path)
{
    std::vector<std::string> found;
    for (const Naming& n : {beside(table_path), in_private_folder(table_path)}) {
        // The map sorts by k, so each place's pairs come in number order, those beside the table
        // first.
        std::map<int, std::string> numbered;
        std::error_code error;
        // A bare table name has an empty parent: its folder is the current one, and the listed
        // paths stay relative.
        const fs::path folder = n.folder.empty() ? fs::path(".") : n.folder;
        // A missing or unreadable folder sets error and yields no entries instead of throwing.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (const int k = n.number(entry.path().filename().string()); k > 0) {
                numbered[k] = (n.folder / entry.path().filename()).string();
            }
        }
        for (const auto& [k, path] : numbered) {
            found.push_back(path);
        }
    }
    return found;
}

std::string write_new_recovery(const EditState& state, const std::string& table_path,
                               bool private_folder)
{
    const Naming n = private_folder ? in_private_folder(table_path) : beside(table_path);
    if (private_folder) {
        make_private_folder(n.folder);
    }
    const std::string table = encode_table(state.table());
    for (int k = 1; k < 100000; k++) {
        const fs::path path = n.folder / n.name(k);
        // Both names must be free, so a new pair never meets another's keyframe file.
        if (taken(path) || taken(sidecar_path(path.string()))) {
            continue;
        }
        if (!write_whole_file(path.string(), table, true)) {
            // The name was taken after the check; the next number is tried.
            continue; // another editor's now
        }
        try {
            write_whole_file(sidecar_path(path.string()), encode_sidecar(state));
        } catch (const Failure&) {
            // Removes the table copy so no half pair is left, then passes the Failure on.
            remove_recovery(path.string());
            throw;
        }
        return path.string();
    }
    throw Failure("no free name for a recovery file of " + table_path + " in " +
                  (n.folder.empty() ? fs::path(".") : n.folder).string());
}

void write_recovery(const EditState& state, const std::string& path)
{
    // Overwrites the pair in place, the table first, then its keyframe file.
    write_whole_file(path, encode_table(state.table()));
    write_whole_file(sidecar_path(path), encode_sidecar(state));
}

void remove_recovery(const std::string& path)
{
    // Errors are ignored, so removing a pair that is gone, or half gone, does not throw.
    std::error_code error;
    fs::remove(sidecar_path(path), error);
    fs::remove(path, error);
}

} // namespace tools::edit
