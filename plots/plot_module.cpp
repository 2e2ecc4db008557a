// The plot module's entry point: the counter loads this file only for --plots
// (count/plots/plot_module.h).
#include "count/plots/plot_module.h"
#include "plots/run_plots.h"

extern "C" __attribute__((visibility("default"))) const PlotModule* quorvel_plot_module() {
    static const PlotModule module{kPlotModuleInterface, sizeof(PlotData), sizeof(Summary),
                                   &WritePlots};
    return &module;
}
