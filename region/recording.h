// Keeps the settings window's controls and the current frame's entry in step.
#pragma once

#include "host/host.h"

// Reads the host's current frame into current_frame and returns how far it moved since the
// previous processing call (0: same frame, negative: an earlier one).
int poll_frame_change(FILTER* fp, FILTER_PROC_INFO* fpip);

// Moves values between the controls and region_table[current_frame] as "write",
// "auto-write" and "auto-read" decide; d is what poll_frame_change returned in the same call.
void sync_region_controls(FILTER* fp, int d);
