// State of the settings window's keyboard commands, shared with nothing but the window callback
// (declared here so that a test can start from the state the plug-in has when loaded).
#pragma once

extern int shift_down;
extern int coarse_step;

// The file dialogs' name buffers: a path of at most 255 bytes and its terminator.
#define FILE_NAME_BUFFER 256
