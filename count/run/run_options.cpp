/*
 * Settles the analysis settings from three sources: the options given, the calibration's proposal
 * and the fixed choices of --faint. ResolveAnalysis picks each value in turn, with the threshold
 * first because the growth threshold is checked against it, and at the end decides from the
 * results whether the growth analysis is needed. GrowthSettingsOf then passes the outcome on in
 * that analysis's own form. Settings that can't go together are refused with a message naming the
 * option.
 */
#include "count/run/run_options.h"

#include <algorithm>
#include <cmath>

#include "count/files/number_text.h"

bool CheckIntervalLength(double every, double framePeriod, std::string& error) {
    if (every == 0.0) return true;
    // isfinite is needed for NaN, which would pass both this test for a negative value and the
    // comparisons below.
    if (!std::isfinite(every) || every < 0.0) {
        error = "--every must be a positive number of seconds";
        return false;
    }
    if (every < 0.001) {
        error = "--every " + MessageNumberText(every) + " is shorter than a millisecond";
        return false;
    }
    // Rounding of the period itself (1/30 written as 0.0333) is not meant.
    if (framePeriod > 0.0 && every < framePeriod * (1.0 - 1e-9)) {
        error = "--every " + MessageNumberText(every) + " is shorter than one frame (" +
                MessageNumberText(framePeriod) + " s): its intervals would hold no frames";
        return false;
    }
    return true;
}

bool ResolveAnalysis(const CountOptions& o, const CalibrationProposal& proposal,
                     ResolvedAnalysis& r, std::string& error) {
    // The proposal is used only if one of these options is given. A calibration with just
    // --threshold or --merge-distance leaves its thresholds and levels unused.
    const bool asked =
        o.faint || o.growThreshold || o.connectivity || o.darkLevel || o.joinDistance;
    // Starts from the defaults, so nothing from an earlier call remains. After a refusal `r` is
    // only partly filled and must not be used.
    r = ResolvedAnalysis{};
    // The first match wins: the given threshold, the proposal, --faint's 30, then the default.
    // With --faint and a proposal of 42 the threshold is 42, not 30; with --connectivity 8 alone
    // and no proposal it stays 200.
    r.threshold = o.thresholdGiven              ? o.threshold
                  : asked && proposal.threshold ? *proposal.threshold
                  : o.faint                     ? kFaintThreshold
                                                : o.threshold;
    if (o.growThreshold) {
        // An equal value is allowed: areas then gain no fainter pixels.
        if (*o.growThreshold > r.threshold) {
            error = "--grow-threshold " + std::to_string(*o.growThreshold) +
                    " is above the threshold " + std::to_string(r.threshold) +
                    ": an area grows through pixels fainter than those that start it";
            return false;
        }
        r.grow = *o.growThreshold;
    } else {
        // Values that weren't typed by the user are capped instead of refused: --faint --threshold
        // 5 gives min(8, 5) = 5.
        r.grow = asked && proposal.grow ? std::min(*proposal.grow, r.threshold)
                 : o.faint              ? std::min(kFaintGrow, r.threshold)
                                        : r.threshold;
    }
    r.connectivity = o.connectivity ? *o.connectivity : o.faint ? 8 : 4;
    if (o.darkLevel) {
        // Only an explicit request for calibrated levels can fail; the automatic choice below
        // takes them just where they exist.
        if (*o.darkLevel == "calibrated" && !proposal.levels) {
            error = o.darkPath.empty()
                        ? "--dark-level calibrated needs a calibration (--dark DARK.json)"
                        : "--dark-level calibrated: the calibration " + o.darkPath +
                              " holds no dark levels; make it again with --calibrate";
            return false;
        }
        r.darkLevel = *o.darkLevel;
    } else {
        // Calibrated levels come before --faint's "local" choice when the calibration holds them.
        r.darkLevel = asked && proposal.levels ? "calibrated" : o.faint ? "local" : "none";
    }
    r.mergeDistance = o.mergeDistanceGiven ? o.mergeDistance : o.faint ? kFaintMerge : 0.0;
    r.joinDistance = o.joinDistance ? *o.joinDistance : o.faint ? kFaintJoin : 0.0;
    r.maxBrightFraction =
        o.maxBrightFractionGiven || !o.faint ? o.maxBrightFraction : kFaintMaxBrightFraction;
    // Looks at the resolved values, not at which options were given: --connectivity 4 alone
    // changes nothing and keeps the exact analysis. The merge distance is not among the tests, so
    // setting it alone doesn't switch to growth either.
    r.growth =
        r.grow < r.threshold || r.connectivity != 4 || r.darkLevel != "none" || r.joinDistance > 0;
    return true;
}

// The dark level and the bright fraction are not carried over here; a caller that needs them must
// take them from `analysis` itself.
GrowthSettings GrowthSettingsOf(const ResolvedAnalysis& analysis) {
    GrowthSettings growth;
    growth.threshold = analysis.threshold;
    growth.grow = analysis.grow;
    growth.connectivity = analysis.connectivity;
    growth.joining.mergeDistance = analysis.mergeDistance;
    growth.joining.alongDistance = analysis.joinDistance;
    return growth;
}
