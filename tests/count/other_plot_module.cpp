// A plot module as another build of the counter would make it: the same entry point, an
// interface of another version. The counter must refuse it rather than call it.
#include "count/plots/plot_module.h"

extern "C" __attribute__((visibility("default"))) const PlotModule* quorvel_plot_module() {
    static const PlotModule module{kPlotModuleInterface + 1, sizeof(PlotData) + 8, sizeof(Summary),
                                   nullptr};
    return &module;
}
