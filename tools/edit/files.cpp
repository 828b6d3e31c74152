#include "tools/edit/files.h"

#include <filesystem>

#include "tools/common/failure.h"
#include "tools/common/files.h"
#include "tools/common/output_file.h"
#include "tools/edit/sidecar.h"
#include "tools/tables/load.h"

namespace tools::edit {
namespace {

void write_whole(const std::string& path, const std::string& bytes)
{
    OutputFile out(path, Existing::replace); // the table being edited, and its sidecar
    write_file(out.temp(), bytes, path);
    out.commit();
}

void write_pair(const EditState& state, const std::string& table_path)
{
    write_whole(table_path, encode_table(state.table()));
}

} // namespace

EditState load_state(const std::string& table_path, int frames, std::vector<std::string>& notes)
{
    std::error_code error;
    if (!std::filesystem::exists(table_path, error)) {
        notes.push_back(table_path + " does not exist yet: the table starts empty and is " +
                        "written on the first save");
        return EditState(Table(REGION_TABLE_SIZE, REGION{}), frames);
    }
    EditState state(load_region_file(table_path), frames);
    const std::string sidecar = sidecar_path(table_path);
    if (std::filesystem::exists(sidecar, error)) {
        // A sidecar is small: one that is not is not one.
        if (std::filesystem::file_size(sidecar, error) > (size_t{4} << 20) || error) {
            notes.push_back(sidecar + " is not used: it is not a vlptv edit file");
            return state;
        }
        std::string problem;
        const auto kept =
            decode_sidecar(read_file(sidecar, "keyframe file"), state.table(), problem);
        if (kept) {
            state.restore(kept->keyframes, kept->flags);
        } else {
            notes.push_back(sidecar + " is not used: " + problem);
        }
    }
    return state;
}

void save_state(EditState& state, const std::string& table_path)
{
    write_pair(state, table_path);
    state.mark_saved();
    write_whole(sidecar_path(table_path), encode_sidecar(state));
}

std::string save_recovery(const EditState& state, const std::string& table_path)
{
    const std::string path = recovery_path(table_path);
    write_pair(state, path);
    write_whole(sidecar_path(path), encode_sidecar(state));
    return path;
}

} // namespace tools::edit
