// When to try a lost connection again: at once the first time, then after a pause that doubles
// with each failure up to a few seconds, and is short again once a connection is made. A broker
// or database that is back is found within 4 s; one that stays away costs a try every 4 s.
#pragma once

#include <algorithm>
#include <chrono>

class ReconnectPause {
public:
    using Clock = std::chrono::steady_clock;
    bool Due() const { return Clock::now() >= m_next; }
    std::chrono::milliseconds UntilDue() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_next - Clock::now());
    }
    void Failed() {
        m_next = Clock::now() + m_pause;
        m_pause = std::min(m_pause * 2, kLongest);
    }
    void Succeeded() { m_pause = kFirst; }

private:
    static constexpr std::chrono::milliseconds kFirst{250};
    static constexpr std::chrono::milliseconds kLongest{4000};
    Clock::time_point m_next = Clock::now();
    std::chrono::milliseconds m_pause = kFirst;
};
