#include "stations/alarm_watch.h"

std::optional<AlarmChange> AlarmWatch::Observe(std::optional<double> rate) {
    if (!rate) return std::nullopt;
    if (!m_raised && *rate >= m_threshold) {
        m_raised = true;
        return AlarmChange::Raised;
    }
    if (m_raised && *rate < m_threshold) {
        m_raised = false;
        return AlarmChange::Cleared;
    }
    return std::nullopt;
}
