// Where the saved results go: the summary where the user chose, the maps beside it.
#pragma once

#include <string>

struct SavedPaths {
    std::string summary;
    std::string map;       // every pixel with an impact white, as "Alles" shows it
    std::string countMap;  // 16-bit grey: the impacts counted at each pixel
};

// "run.json" gives "run.json", "run-map.png" and "run-counts.png"; a name without ".json" keeps
// its name for the summary and adds the suffixes to it whole.
inline SavedPaths SavedPathsFor(const std::string& summaryPath) {
    std::string stem = summaryPath;
    const std::string json = ".json";
    if (stem.size() > json.size() &&
        stem.compare(stem.size() - json.size(), json.size(), json) == 0)
        stem.resize(stem.size() - json.size());
    return {summaryPath, stem + "-map.png", stem + "-counts.png"};
}
