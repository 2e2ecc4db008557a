/*
 * Prints a finished run's result from its summary. The readout and the background comparison go to
 * standard output, the commentary to standard error, so the two can be redirected apart. Two rates
 * are kept side by side: one over the live time, and one over RateTime(summary), which serves the
 * net activity and the line on missing frames. PrintResults reports whether standard output took
 * everything, and ReadoutStatus turns that into the exit status.
 */
#include "count/run/readout_print.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "count/files/number_text.h"
#include "count/statistics/statistics.h"
#include "measure/readout.h"

namespace {

// An empty whole gives "0.0 %" instead of a division by zero.
std::string Percent(std::int64_t part, double all) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%",
                  all > 0 ? 100.0 * static_cast<double>(part) / all : 0.0);
    return text;
}

}  // namespace

bool PrintResults(const Summary& summary, bool quiet) {
    const Readout readout =
        FormatReadout(static_cast<std::int32_t>(summary.impacts), summary.liveTime);
    // These lines are printed whatever `quiet` says; it holds back only the rate line on standard
    // error.
    std::printf("Einschläge: %s\nZeit: %s sec\nAktivität: %s Bq\n", readout.impacts.c_str(),
                readout.time.c_str(), readout.activity.c_str());
    const RateEstimate rate = EstimateRate(summary.impacts, summary.liveTime);
    // The background is subtracted over the times in which both runs observed.
    const RateEstimate observed = EstimateRate(summary.impacts, RateTime(summary));
    // The background's own rate is printed even when this run's rate is undefined; the net values
    // need both.
    if (summary.background) {
        const BackgroundRun& b = *summary.background;
        const RateEstimate bg = EstimateRate(b.impacts, b.RateTime());
        std::printf("Background: %.3f ± %.3f Bq\n", bg.rate, bg.sigma);
        if (observed.defined) {
            // Takes the raw counts and times, not the two rates already worked out, so each run's
            // counting uncertainty can enter the result.
            const NetRate net =
                SubtractBackground(summary.impacts, RateTime(summary), b.impacts, b.RateTime());
            std::printf("Net activity: %.3f ± %.3f Bq", net.net, net.sigma);
            if (net.significanceKnown) std::printf(", excess %.2f sigma", net.significance);
            std::printf("\n");
            // With an upper limit only the high end of the interval is printed; otherwise both
            // ends are.
            if (net.upperLimit)
                std::printf("Net activity below %.3f Bq (95 %%), no significant excess\n",
                            net.high);
            else
                std::printf("Net activity 95 %%: %.3f to %.3f Bq\n", net.low, net.high);
            std::printf("Decision threshold: %.3f Bq, detection limit: %.3f Bq\n",
                        net.decisionThreshold, net.detectionLimit);
        }
    }
    if (!quiet && rate.defined)
        std::fprintf(stderr,
                     "quorvel-count: %s in %s s, %s: %.3f ± %.3f Bq (95 %%: %.3f to %.3f Bq)\n",
                     CountText(summary.impacts, "impact", "impacts").c_str(), readout.time.c_str(),
                     CountText(summary.frames, "frame", "frames").c_str(), rate.rate, rate.sigma,
                     rate.low, rate.high);
    // Frames that were lost or not counted make the observed time shorter than the live time:
    // the last line says how many of each kind the summary counts, and what the rate over the
    // observed time is.
    const std::int64_t dropped = summary.framesDropped.value_or(0);
    // Must stay in the same order as `kinds`: the loop pairs the two by index.
    const std::int64_t notCounted[] = {dropped, summary.framesRejected, summary.framesTooBright};
    const char* const kinds[] = {"dropped", "rejected", "too bright"};
    const std::int64_t missing = dropped + summary.framesRejected + summary.framesTooBright;
    if (missing > 0) {
        // Percentages are of all frames, counted or not: 97 counted, 1 dropped and 2 rejected make
        // 100, so the line reads "1 frame dropped (1.0 %), 2 rejected (2.0 %) of 100 frames".
        const std::int64_t all = summary.frames + missing;
        std::string text = "quorvel-count: ";
        bool first = true;
        for (std::size_t k = 0; k < 3; ++k) {
            if (notCounted[k] == 0) continue;
            // The first names what they are: "1 frame dropped (…)", then "2 rejected (…)".
            text += first ? CountText(notCounted[k], "frame ", "frames ") + kinds[k]
                          : ", " + std::to_string(notCounted[k]) + " " + kinds[k];
            text += " (" + Percent(notCounted[k], static_cast<double>(all)) + ")";
            first = false;
        }
        text += " of " + CountText(all, "frame", "frames");
        // Without an observed time in the summary, or with an undefined rate, the line ends after
        // the frame counts.
        if (summary.observedTime && observed.defined) {
            char rates[160];
            std::snprintf(
                rates, sizeof rates, "; observed %.3f s: %.3f ± %.3f Bq (95 %%: %.3f to %.3f Bq)",
                *summary.observedTime, observed.rate, observed.sigma, observed.low, observed.high);
            text += rates;
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    // Output is buffered, so a full disk may show only at the flush. ferror also catches a write
    // that failed earlier, even if this last flush succeeds.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// A failed readout replaces whatever status the run had with 1; otherwise `status` passes through
// unchanged.
int ReadoutStatus(bool written, int status) {
    if (written) return status;
    // errno can be 0 here although the stream is marked as failed; EIO then gives a message that
    // doesn't say "Success".
    std::fprintf(stderr, "quorvel-count: cannot write the readout to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
}
