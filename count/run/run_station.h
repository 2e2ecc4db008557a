// Where a run goes beyond its files: a station that keeps its intervals and summary in a store
// or sends them to a broker. The counter's main makes one (stations/); the run only calls it.
#pragma once

#include <functional>
#include <string>

#include <vector>

#include "count/files/output_checks.h"
#include "count/files/summary_json.h"
#include "count/run/interval_receiver.h"

class RunStation : public IntervalReceiver {
public:
    // Before the measurement, once the settings are known; `runFiles` are the files the run
    // reads and writes, which none of the station's may be. False with `error` set refuses the
    // run (exit 2) before anything is touched. Main thread.
    virtual bool Open(const std::string& runId, const AnalysisSettings& settings,
                      const std::vector<NamedPath>& runFiles, std::string& error) = 0;
    // As the measurement starts; the station's lines go to `report` (called on any thread)
    // until Finish.
    virtual void Start(std::function<void(const std::string&)> report) = 0;
    // Once the summary is made; `handOver` first shows the lines handed to `report` so far, and
    // the station's later ones go to standard error. False when the station lost rows. Main
    // thread.
    virtual bool Finish(const Summary& summary, const std::function<void()>& handOver) = 0;

protected:
    ~RunStation() = default;
};
