/*
 * Drives a simulated host from opening to saving. import_for_saving shows frame 0, feeds the
 * region path to the import dialog and unticks the two write checkboxes. play_render_session then
 * saves in place, handing each picture to the callback. A failed import is detected by comparing
 * the plug-in's file-failure counter before and after.
 */
#include "host/platform.h"
#include "plugin/controls.h"
#include "tools/common/failure.h"
#include "tools/rendering/session.h"

namespace tools {
namespace {

// Clicking toggles, so only a ticked box is clicked; clicking an unticked one would tick it.
void untick(sim::Host& host, int check)
{
    if (host.check(check) != 0) {
        host.click_check(check);
    }
}

} // namespace

void import_for_saving(sim::Host& host, const std::string& regions_path,
                       const sim::PluginStatics& plugin)
{
    // Checked before any host step, so a too-long path fails with the host untouched.
    if (regions_path.size() > sim::dialog_path_limit) {
        throw Failure("the region file's path is longer than the host's dialogs take (" +
                      std::to_string(sim::dialog_path_limit) + " bytes): " + regions_path);
    }
    host.go_to(0);
    const int failures = plugin.file_failure_count();
    host.queue_dialog(regions_path);
    host.import_regions();
    // The counter is compared with its earlier value, not tested for zero, so failures from
    // earlier calls do not count.
    if (plugin.file_failure_count() != failures) {
        throw Failure("cannot import the region file " + regions_path);
    }
    untick(host, CHECK_WRITE);
    untick(host, CHECK_AUTO_WRITE);
}

void play_render_session(sim::Host& host, const std::string& regions_path,
                         const std::function<void(int, const PIXEL_YC*, int)>& each)
{
    // Uses the default linked statics, so this drives only the linked plug-in's host.
    import_for_saving(host, regions_path);
    host.save_in_place(each);
}

} // namespace tools
