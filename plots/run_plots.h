// The plots of a run, drawn with Qt Charts off screen: the rate per interval with its error
// bars, the times between impacts against the exponential of the measured rate, the impacts'
// sizes per shape (where records exist) and the binned count map with its colour scale, each as
// PNG and SVG, with plot-data.json (the numbers drawn, see count/plots/plot_data.h) and an
// index.html that shows them beside the summary's figures. With a background whose summary names
// its own plots, the page shows both runs side by side. The counter loads this as a module, only
// for --plots (plot_module.cpp, count/plots/plot_module.h), so that it loads no Qt otherwise; the
// tests link it. Main thread.
#pragma once

#include <string>

#include "count/files/summary_json.h"
#include "count/plots/plot_data.h"

// Writes the plots of `data` into the folder `dir` (made if missing). False with `error` set when
// the folder or a file can't be written; each file is written whole or not at all.
bool WritePlots(const std::string& dir, const PlotData& data, const Summary& summary,
                std::string& error);
