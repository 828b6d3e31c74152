// The host session render plays: the steps a careful user takes in the host so that saving
// applies an imported table unchanged.
#pragma once

#include <functional>
#include <string>

#include "host/host.h"
#include "sim/host_sim.h"
#include "sim/plugin_statics.h"

namespace tools {

// What a careful user does in the host so that saving applies an imported table unchanged, on
// a host whose video is open and not yet shown: show the first frame (the plug-in's first
// processing call), import the region file through the dialog, untick "write" and
// "auto-write" (saving would otherwise record the controls into the table), then save. each
// receives every saved picture where it lies in the host's buffer. Failure when the file
// cannot be imported.
void play_render_session(sim::Host& host, const std::string& regions_path,
                         const std::function<void(int, const PIXEL_YC*, int stride)>& each);
// Its first stages alone: the first frame shown, the region file imported, "write" and
// "auto-write" unticked; the host is then ready to save any frame as render saves it. plugin
// is the statics of the plug-in the host drives (the linked one's, or a copy's).
void import_for_saving(sim::Host& host, const std::string& regions_path,
                       const sim::PluginStatics& plugin = sim::linked_statics());

} // namespace tools
