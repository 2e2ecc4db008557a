/*
 * Sorts sample times into intervals and delays a finished row until no stub can join it. MoveTo
 * closes the intervals before the new time, Complete holds back a row with frames, and HandHeld
 * releases it. Rows leave through Hand, which fills in their observed time. The held row goes out
 * before any later one, so the sink gets rows in order of time.
 */
#include "count/statistics/intervals.h"

#include <cmath>

std::optional<IntervalRate> RateOf(const IntervalRow& row) {
    if (!(row.observed > 0.0) || row.frames <= 0) return std::nullopt;
    const double impacts = static_cast<double>(row.impacts);
    return IntervalRate{impacts / row.observed, std::sqrt(impacts) / row.observed};
}

IntervalCounter::IntervalCounter(double length, Sink sink, double framePeriod)
    : m_length(length), m_framePeriod(framePeriod), m_sink(std::move(sink)) {}

void IntervalCounter::Hand(IntervalRow row) {
    row.observed =
        m_framePeriod > 0.0 ? static_cast<double>(row.frames) * m_framePeriod : row.end - row.start;
    m_sink(row);
}

void IntervalCounter::HandHeld() {
    if (m_held) Hand(*m_held);
    m_held.reset();
}

void IntervalCounter::Complete(const IntervalRow& row) {
    HandHeld();
    if (row.frames > 0)
        m_held = row;
    else
        Hand(row);
}

void IntervalCounter::AddFrame(double sampleTime, std::int64_t impacts) {
    MoveTo(sampleTime);
    ++m_open.frames;
    m_open.impacts += impacts;
}

void IntervalCounter::PassTime(double sampleTime) { MoveTo(sampleTime); }

void IntervalCounter::MoveTo(double sampleTime) {
    const double position = std::floor(sampleTime / m_length);
    // A time beyond what an index holds (or not a number) stays in the open interval.
    const std::int64_t index =
        position >= 0.0 && position < 9e15 ? static_cast<std::int64_t>(position) : m_index;
    // Counting starts at interval 0 whatever the first time is, so a late start yields empty rows
    // before it.
    if (!m_any) {
        m_any = true;
        m_index = 0;
        m_open = IntervalRow{0.0, 0.0, 0, 0};
    }
    while (index > m_index) {
        m_open.end = static_cast<double>(m_index + 1) * m_length;
        Complete(m_open);
        ++m_index;
        // A long gap in the sample times (a stalled camera, a recording's jump) is one row, not
        // an unbounded number of empty ones.
        if (index - m_index > kLongestGap) {
            // With m_index = 4 and index = 5000, one row covers intervals 4 to 4999; the held row
            // must leave before it.
            HandHeld();
            Hand(IntervalRow{static_cast<double>(m_index) * m_length,
                             static_cast<double>(index) * m_length, 0, 0});
            m_index = index;
        }
        m_open = IntervalRow{static_cast<double>(m_index) * m_length, 0.0, 0, 0};
    }
    if (sampleTime > m_lastTime) m_lastTime = sampleTime;
    // At a length of 60 s the stub length is 1 s, so the row from 0 to 60 s goes out once a time
    // of 61 s or more comes.
    if (m_held && sampleTime >= m_open.start + StubLength(m_length)) HandHeld();
}

void IntervalCounter::Finish() {
    if (!m_any) return;
    m_open.end = m_lastTime > m_open.start ? m_lastTime : m_open.start;
    // At a length of 60 s, a last time of 60.5 s leaves a stub of 0.5 s, and one row from 0 to
    // 60.5 s is handed over.
    if (m_held && m_open.end - m_open.start < StubLength(m_length)) {
        // Held, it is the interval right before the open one.
        IntervalRow joined = *m_held;
        joined.end = m_open.end;
        joined.frames += m_open.frames;
        joined.impacts += m_open.impacts;
        m_held.reset();
        Hand(joined);
    } else {
        HandHeld();
        Hand(m_open);
    }
    // A second Finish with no new time in between does nothing.
    m_any = false;
}
