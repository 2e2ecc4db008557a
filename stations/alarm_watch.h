// The alarm on a station's rate: raised once when an interval's rate reaches the threshold,
// cleared once when a later interval's falls below it again. Intervals without a rate (no frame)
// change nothing.
#pragma once

#include <optional>

enum class AlarmChange { Raised, Cleared };

class AlarmWatch {
public:
    explicit AlarmWatch(double threshold) : m_threshold(threshold) {}
    std::optional<AlarmChange> Observe(std::optional<double> rate);
    double Threshold() const { return m_threshold; }

private:
    double m_threshold;
    bool m_raised = false;
};
