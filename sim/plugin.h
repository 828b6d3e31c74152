// The two ways the headless host reaches the plug-in, behind one interface: linked into the
// program (native builds) or loaded from VLPTV.auf as the editor loads it (Windows builds).
// Either way a new Plugin is the plug-in as it is right after loading: empty table, first
// processing call still to come.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace sim {

class Plugin {
  public:
    virtual ~Plugin() = default;
    // What GetFilterTable returns.
    virtual FILTER_DLL* descriptor() = 0;
    // "linked" or the path of the loaded DLL, for messages.
    virtual std::string origin() const = 0;
};

#ifdef _WIN32
// Loads the DLL with LoadLibrary and finds GetFilterTable with GetProcAddress; unloads it when
// destroyed, so the next load starts from the DLL's initial data. Throws std::runtime_error
// when the file cannot be loaded or lacks the export.
std::unique_ptr<Plugin> load_plugin(const std::string& path);
#else
// The plug-in linked into this program, its static state put back to what loading gives. One
// at a time: the state is shared.
std::unique_ptr<Plugin> linked_plugin();
#endif

} // namespace sim
