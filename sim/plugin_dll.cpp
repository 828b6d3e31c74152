/*
 * Loads the plug-in from a Windows DLL named by path and finds its exported GetFilterTable. Each
 * descriptor() call asks that function again. The module stays loaded for the object's whole life
 * and is freed when it is destroyed.
 */
#include <windows.h>

#include <stdexcept>

#include "sim/plugin.h"

namespace sim {
namespace {

using GetFilterTableFunction = FILTER_DLL*(__stdcall*)();

class DllPlugin : public Plugin {
  public:
    explicit DllPlugin(const std::string& path) : path_(path)
    {
        module_ = LoadLibraryA(path.c_str());
        if (module_ == nullptr) {
            throw std::runtime_error("cannot load " + path + " (error " +
                                     std::to_string(GetLastError()) + ")");
        }
        FARPROC entry = GetProcAddress(module_, "GetFilterTable");
        if (entry == nullptr) {
            // A throwing constructor runs no destructor, so the module loaded above must be freed
            // here or it would stay loaded.
            FreeLibrary(module_);
            throw std::runtime_error(path + " does not export GetFilterTable");
        }
        // Through the generic function pointer type, which converts to any other.
        get_filter_table_ =
            reinterpret_cast<GetFilterTableFunction>(reinterpret_cast<void (*)()>(entry));
    }
    ~DllPlugin() override { FreeLibrary(module_); }
    DllPlugin(const DllPlugin&) = delete;
    DllPlugin& operator=(const DllPlugin&) = delete;

    FILTER_DLL* descriptor() override { return get_filter_table_(); }
    std::string origin() const override { return path_; }

  private:
    std::string path_;
    HMODULE module_ = nullptr;
    GetFilterTableFunction get_filter_table_ = nullptr;
};

} // namespace

std::unique_ptr<Plugin> load_plugin(const std::string& path)
{
    // Every load failure reaches the caller as std::runtime_error thrown by the constructor.
    return std::make_unique<DllPlugin>(path);
}

} // namespace sim
