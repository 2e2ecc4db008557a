/*
 * Turns a running total into counts per interval by remembering the total at which the open
 * interval began.
 */
#include "measure/rate_history.h"

#include <algorithm>
#include <cmath>

void RateHistory::Reset() {
    m_closed.clear();
    m_countAtStart = m_count = 0;
    m_elapsed = 0;
}

RatePoint RateHistory::Point(double start, double end, std::int64_t impacts) {
    RatePoint p;
    p.start = start;
    p.end = end;
    p.impacts = impacts;
    const double length = end - start;
    if (length <= 0) return p;
    const double error = impacts > 0 ? std::sqrt(double(impacts)) : 1.0;
    // 4 impacts in 5 s give a rate of 0.8, from 0.4 to 1.2.
    p.rate = double(impacts) / length;
    p.low = std::max(0.0, (double(impacts) - error) / length);
    p.high = (double(impacts) + error) / length;
    return p;
}

void RateHistory::Add(double elapsed, std::int64_t count) {
    // The negated comparison also turns away NaN.
    if (!(elapsed >= 0) || count < m_count) return;  // not of this measurement
    // The intervals the frame's time has passed close with the count before this frame.
    double start = double(m_closed.size()) * m_interval;
    // One late frame can close several intervals: with 5 s intervals, a first frame at 12 s closes
    // 0–5 and 5–10, both empty, and its impacts count from 10 on.
    while (elapsed >= start + m_interval) {
        m_closed.push_back(Point(start, start + m_interval, m_count - m_countAtStart));
        m_countAtStart = m_count;
        start += m_interval;
    }
    m_count = count;
    m_elapsed = elapsed;
}

std::vector<RatePoint> RateHistory::Points() const {
    std::vector<RatePoint> points = m_closed;
    const double start = double(m_closed.size()) * m_interval;
    if (m_elapsed > start) points.push_back(Point(start, m_elapsed, m_count - m_countAtStart));
    return points;
}
