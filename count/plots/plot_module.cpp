/*
 * Locates the plot module relative to the running executable, loads it at run time and passes the
 * drawing on to it. WritePlotsWithModule goes from library to entry symbol to function table, and
 * calls through the table only once its version and type sizes match the counter's own.
 */
#include "count/plots/plot_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

std::string PlotModulePath(std::string& error) {
    std::error_code failed;
    // The error_code overload reports failure without throwing.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        error = "cannot find the counter's own executable (/proc/self/exe): " + failed.message();
        return {};
    }
    // QUORVEL_PLOT_MODULE_DIR: the installation's library folder for the module, relative to
    // its folder of executables.
    return (exe.parent_path() / QUORVEL_PLOT_MODULE_DIR / kPlotModuleFile)
        .lexically_normal()
        .string();
}

namespace {

std::string LastDlError() {
    // dlerror clears the message it returns, so it is asked once and the pointer kept.
    const char* why = ::dlerror();
    return why != nullptr ? why : "unknown reason";
}

}  // namespace

bool WritePlotsWithModule(const std::string& path, const std::string& dir, const PlotData& data,
                          const Summary& summary, std::string& error) {
    // Never closed: Qt's libraries leave handlers behind that must outlive their use.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = "cannot load the plot module: " + LastDlError();
        return false;
    }
    const auto entry = reinterpret_cast<PlotModuleEntryFunction>(::dlsym(handle, kPlotModuleEntry));
    const PlotModule* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr) {
        error =
            "cannot load the plot module: " + path + " is not one (no " + kPlotModuleEntry + ")";
        return false;
    }
    // Both objects cross as references to C++ types, so the two sides must agree on their layout.
    // A change that keeps both sizes shows only through the version.
    if (module->interfaceVersion != kPlotModuleInterface ||
        module->plotDataSize != sizeof(PlotData) || module->summarySize != sizeof(Summary) ||
        module->writePlots == nullptr) {
        error = "cannot load the plot module: " + path +
                " belongs to another build of quorvel-count; install both together";
        return false;
    }
    return module->writePlots(dir, data, summary, error);
}
