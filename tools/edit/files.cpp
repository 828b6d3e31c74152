/*
 * Moves an edit session's table and sidecar between disk and memory. load_state builds the state
 * from the region file, or from an empty table when there is none, and restores the sidecar's
 * keyframes and flags only when the sidecar decodes against that table. writable_table is a check
 * made ahead of a save: the folder must be able to take a temporary file that is renamed over the
 * table, and the table must be the user's own and writable. save_state writes the table and then
 * the sidecar, each through write_whole_file's temporary file and commit. disk_stamp fingerprints
 * a file so that a later save can see whether something else wrote it.
 */
#include "tools/edit/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/common/checksum.h"
#include "tools/common/failure.h"
#include "tools/common/files.h"
#include "tools/common/output_file.h"
#include "tools/common/table_lock.h"
#include "tools/edit/recovery.h"
#include "tools/edit/sidecar.h"
#include "tools/tables/load.h"

namespace tools::edit {
namespace {

namespace fs = std::filesystem;

// Whether the user may write a file or folder: its owner's write bit when it is the user's own
// (so that a 0444 table counts as read-only even for root), the system's answer otherwise.
bool may_write(const fs::path& path, const struct stat& s)
{
    if (s.st_uid == geteuid()) {
        return (s.st_mode & S_IWUSR) != 0;
    }
    return access(path.c_str(), W_OK) == 0;
}

std::string elsewhere(const std::string& table_path)
{
    // The tail of writable_table's refusals: the same file name under the private recovery folder,
    // so the suggested copy keeps the table's name; for "/srv/a/t.bin" it shows that folder joined
    // with "t.bin".
    return "; copy it to a folder of yours and edit the copy (for instance vlptv edit VIDEO " +
           (fs::path(private_recovery_folder()) / fs::path(table_path).filename()).string() + ")";
}

} // namespace

bool write_whole_file(const std::string& path, const std::string& bytes, bool claim)
{
    // With claim the output is made with Existing::fail, otherwise with Existing::replace; the
    // bytes go to out.temp() first, so path itself is touched only by the commit.
    OutputFile out(path, claim ? Existing::fail : Existing::replace);
    // errno is cleared so that a value seen after write and flush comes from them and not from
    // earlier calls; it is read before close, which may set errno again.
    errno = 0;
    std::ofstream file(out.temp(), std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.flush();
    const int written = errno;
    file.close();
    // A failed write, flush or close leaves the stream failed; the message uses the errno from
    // writing first, then the one after close, and EIO when neither was set.
    if (!file) {
        throw Failure("cannot write " + path + ": " +
                      (written != 0 ? std::strerror(written) : std::strerror(errno ? errno : EIO)));
    }
    struct stat old {};
    // A replaced file's permission bits, setuid, setgid and sticky included through the 07777
    // mask, go to the temporary before it is renamed; when stat fails, as for a new file, the
    // temporary keeps its own mode.
    if (!claim && stat(path.c_str(), &old) == 0) {
        chmod(out.temp().c_str(), old.st_mode & 07777);
    }
    // With claim the result is commit_unless_taken's: false when a file is already at path, which
    // is then left as it is.
    if (claim) {
        return out.commit_unless_taken();
    }
    out.commit();
    return true;
}

EditState load_state(const std::string& table_path, int frames, std::vector<std::string>& notes)
{
    std::error_code error;
    // The error_code overload does not throw; a path whose existence cannot be read counts as
    // missing, and that state is REGION_TABLE_SIZE default entries.
    if (!fs::exists(table_path, error)) {
        notes.push_back(table_path + " does not exist yet: the table starts empty and is " +
                        "written on the first save");
        return EditState(Table(REGION_TABLE_SIZE, REGION{}), frames);
    }
    EditState state(load_region_file(table_path), frames);
    const std::string sidecar = sidecar_path(table_path);
    if (fs::exists(sidecar, error)) {
        // A sidecar is small: one that is not is not one.
        if (fs::file_size(sidecar, error) > (size_t{4} << 20) || error) {
            notes.push_back(sidecar + " is not used: it is not a vlptv edit file");
            return state;
        }
        std::string problem;
        const auto kept =
            decode_sidecar(read_file(sidecar, "keyframe file"), state.table(), problem);
        // The sidecar is decoded against the table just loaded; when no value comes back, the
        // table is used alone and the reason becomes a note.
        if (kept) {
            state.restore(kept->keyframes, kept->flags);
        } else {
            notes.push_back(sidecar + " is not used: " + problem);
        }
    }
    return state;
}

std::string writable_table(const std::string& table_path)
{
    const fs::path table = followed_path(table_path);
    fs::path folder = table.parent_path();
    // A bare name such as "t.bin" has no parent path, so its folder is the current directory.
    if (folder.empty()) {
        folder = ".";
    }
    struct stat s {};
    if (stat(folder.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) {
        throw Failure("cannot save " + table_path + ": the folder " + folder.string() +
                      " does not exist; make it first, or give a table in a folder that exists");
    }
    if (!may_write(folder, s)) {
        throw Failure("cannot save " + table_path + ": the folder " + folder.string() +
                      " is read-only (a save writes a new file there and renames it)" +
                      elsewhere(table_path));
    }
    // A table that does not exist yet passes; only an existing one must be a plain file, the
    // user's own, and writable.
    if (stat(table.c_str(), &s) == 0) {
        if (!S_ISREG(s.st_mode)) {
            throw Failure("cannot save " + table_path + ": it is not a plain file");
        }
        // Ownership is checked on its own: the replacement is a new file made by this process, so
        // another user's table would change owner even when its mode allows writing.
        if (s.st_uid != geteuid()) {
            throw Failure("cannot save " + table_path +
                          ": it belongs to another user, and a save would make it this user's" +
                          elsewhere(table_path));
        }
        if (!may_write(table, s)) {
            throw Failure("cannot save " + table_path + ": it is read-only" +
                          elsewhere(table_path));
        }
    }
    return table.string();
}

DiskStamp disk_stamp(const std::string& path)
{
    DiskStamp stamp;
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.size = static_cast<uintmax_t>(s.st_size);
    // Nanoseconds since the epoch: a modification at 12 s and 500000000 ns gives 12500000000.
    stamp.changed_ns = static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
    std::ifstream in(path, std::ios::binary);
    uint64_t hash = fnv1a_start;
    char buffer[1 << 16];
    // 64 KiB blocks; the gcount test keeps the last partial block, where read fails yet characters
    // were read. A file that cannot be opened hashes as empty.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        hash = fnv1a(std::string_view(buffer, static_cast<size_t>(in.gcount())), hash);
    }
    stamp.checksum = hash;
    return stamp;
}

std::string save_state(EditState& state, const std::string& table_path)
{
    // The table is written before mark_saved, so a thrown Failure leaves the state unsaved; the
    // sidecar's Failure is caught and returned as text, because by then the table is on disk.
    write_whole_file(table_path, encode_table(state.table()));
    state.mark_saved();
    try {
        write_whole_file(sidecar_path(table_path), encode_sidecar(state));
    } catch (const Failure& e) {
        return std::string(e.what()) +
               " (the table is saved; its keyframes and flags will not come back next time)";
    }
    return "";
}

} // namespace tools::edit
