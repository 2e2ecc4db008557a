#include "count/files/csv_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "count/files/number_text.h"

namespace {

// Rows gathered beyond this are written at once.
constexpr std::size_t kPendingLimit = 64 * 1024;
constexpr auto kFlushPeriod = std::chrono::seconds(1);
constexpr std::size_t kPage = 4096;

}  // namespace

CsvFile::~CsvFile() {
    if (!m_replacement && m_fd >= 0) ::close(m_fd);
}

bool CsvFile::Open(const std::string& path, std::string& error) {
    const std::string target = FileThePathEndsAt(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
    } else {
        m_replacement = std::make_unique<ReplacementFile>();
        if (!m_replacement->Create(target, exists ? (existing.st_mode & 07777) : NewFileMode(),
                                   path, error))
            return false;
        m_fd = m_replacement->Fd();
    }
    m_path = path;
    m_lastFlush = Clock::now();
    return true;
}

void CsvFile::Publish() {
    std::lock_guard lock(m_mutex);
    PublishLocked();
}

void CsvFile::PublishLocked() {
    if (!m_replacement || m_replacement->Replaced() || m_failed) return;
    // What is written so far goes with it: a kill just after leaves the header, not nothing.
    if (!m_pending.empty()) FlushLocked();
    if (m_failed) return;
    std::string error;
    if (!m_replacement->Replace(error)) {
        m_error = error;
        m_failed = true;
    }
}

void CsvFile::AppendLocked(const std::string& row) {
    m_pending += row;
    m_pending += '\n';
    if (m_pending.size() >= kPendingLimit || Clock::now() - m_lastFlush >= kFlushPeriod)
        FlushLocked();
}

std::size_t CsvFile::PieceEnd(std::size_t from) const {
    // A process killed outright in a write to a file stops it at a page of the file: a write
    // within one page is whole or not made, so the rows go out in pieces that end at a row and
    // stay within a page, where a row that crosses into the next page goes alone. Only such a
    // row can then be cut off by a kill.
    const std::size_t size = m_pending.size();
    const std::size_t room =
        kPage - (static_cast<std::size_t>(m_written) + from) % kPage;  // to the page's end
    if (size - from <= room) return size;
    const auto last = m_pending.rfind('\n', from + room - 1);
    if (last != std::string::npos && last >= from) return last + 1;
    const auto next = m_pending.find('\n', from);
    return next == std::string::npos ? size : next + 1;
}

void CsvFile::FlushLocked() {
    m_lastFlush = Clock::now();
    if (m_fd < 0 || m_failed) {
        m_pending.clear();
        return;
    }
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t written = ::write(m_fd, m_pending.data() + done, PieceEnd(done) - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            m_errno = written < 0 ? errno : ENOSPC;
            m_failed = true;
            break;
        }
    }
    if (m_failed && done > 0) {
        // A disk that filled took part of a row: the file is cut back to its last whole row (a
        // device or FIFO can't be, and keeps what it took).
        const auto end = m_pending.rfind('\n', done - 1);
        const std::size_t whole = end == std::string::npos ? 0 : end + 1;
        if (whole < done && ::ftruncate(m_fd, m_written + static_cast<off_t>(whole)) != 0) {
            // Nothing more to do: the write's error is the one reported.
        }
        done = whole;
    }
    m_written += done;
    m_pending.clear();
}

void CsvFile::Line(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) AppendLocked(text);
}

void CsvFile::FlushIfDue() {
    std::lock_guard lock(m_mutex);
    if (!m_pending.empty() && Clock::now() - m_lastFlush >= kFlushPeriod) FlushLocked();
}

void CsvFile::Flush() {
    std::lock_guard lock(m_mutex);
    if (!m_pending.empty()) FlushLocked();
}

bool CsvFile::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::string CsvFile::Error() const {
    std::lock_guard lock(m_mutex);
    if (!m_failed) return {};
    return m_error.empty() ? "cannot write " + m_path + ": " + std::strerror(m_errno) : m_error;
}

bool CsvFile::Close(std::string& error) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) return true;
    if (!m_pending.empty()) FlushLocked();
    PublishLocked();  // a run without a frame leaves its header
    std::string closing;
    const bool closed = m_replacement ? m_replacement->Close(closing) : ::close(m_fd) == 0;
    if (!closed && !m_failed) {
        m_errno = errno;
        m_error = closing;
        m_failed = true;
    }
    m_fd = -1;
    if (m_failed) {
        error =
            m_error.empty() ? "cannot write " + m_path + ": " + std::strerror(m_errno) : m_error;
        return false;
    }
    return true;
}

void EventsCsv::Event(std::int64_t frame, const std::string& time, const ImpactRecord& r,
                      const std::string& utc) {
    char record[160];
    std::snprintf(record, sizeof record, "%d,%d,%lld,%d,%lld,%d,%d,%.3f,%s", r.x, r.y,
                  static_cast<long long>(r.pixels), r.peak, static_cast<long long>(r.greySum),
                  r.width, r.height, r.elongation, ImpactShapeName(r.shape));
    Line(std::to_string(frame) + "," + time + "," + record + "," + utc);
}

void IntervalsCsv::Row(const IntervalRow& row, const std::string& utc) {
    std::string rate, sigma;
    if (const auto r = RateOf(row)) {
        rate = RateText(r->rate);
        sigma = RateText(r->sigma);
    }
    Line(SecondsText(row.start) + "," + SecondsText(row.end) + "," + std::to_string(row.frames) +
         "," + std::to_string(row.impacts) + "," + rate + "," + sigma + "," + utc + "," +
         m_station);
    Flush();
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}
