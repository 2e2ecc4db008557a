// The plots of a run are drawn by a module of their own (plots/, Qt Charts off screen), loaded
// only when a run asks for plots: a run without them loads no Qt at all, which keeps the counter
// quick to start. This is the one interface between the counter and that module. Main thread.
#pragma once

#include <cstddef>
#include <string>

#include "count/files/summary_json.h"
#include "count/plots/plot_data.h"

// Writes the plots of `data` into the folder `dir` (made if missing). False with `error` set when
// the folder or a file can't be written; each file is written whole or not at all.
using WritePlotsFunction = bool (*)(const std::string& dir, const PlotData& data,
                                    const Summary& summary, std::string& error);

// What the module hands out under kPlotModuleEntry. The sizes tell a module built from other
// sources (an old installation beside a new counter) from one that shares these types.
struct PlotModule {
    int interfaceVersion = 0;
    std::size_t plotDataSize = 0;
    std::size_t summarySize = 0;
    WritePlotsFunction writePlots = nullptr;
};

constexpr int kPlotModuleInterface = 2;
constexpr char kPlotModuleEntry[] = "quorvel_plot_module";
constexpr char kPlotModuleFile[] = "quorvel-plots.so";

// The module's entry point: extern "C" const PlotModule* quorvel_plot_module();
using PlotModuleEntryFunction = const PlotModule* (*)();

// Where the counter looks for the module: beside the executable as the installation lays it out
// (the build tree mirrors that), found from /proc/self/exe. Empty with `error` set when the
// executable can't be found.
std::string PlotModulePath(std::string& error);

// Loads the module at `path` (once; it stays loaded until the process ends, as Qt expects) and
// writes the plots with it. False with `error` set when the module can't be loaded, isn't one of
// this counter's, or the plots can't be written.
bool WritePlotsWithModule(const std::string& path, const std::string& dir, const PlotData& data,
                          const Summary& summary, std::string& error);
