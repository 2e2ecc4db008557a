/*
 * Writes CSV rows through stdio and keeps any write failure in m_failed, so a caller can write row
 * after row and learn of it from Close. Without an open file, writing does nothing and Close
 * succeeds.
 */
#include "count/csv_writers.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "count/number_text.h"

File OpenForWriting(const std::string& path, std::string& error) {
    // An existing file is emptied here, before any row is written.
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) error = "cannot write " + path + ": " + std::strerror(errno);
    return file;
}

void CsvFile::Line(const std::string& text) {
    if (!m_file) return;
    if (std::fputs(text.c_str(), m_file.get()) < 0 || std::fputc('\n', m_file.get()) == EOF)
        m_failed = true;
}

bool CsvFile::Close(std::string& error) {
    if (!m_file) return true;
    const int saved = std::fflush(m_file.get()) != 0 || std::ferror(m_file.get()) ? errno : 0;
    // release() gives up ownership first, so the deleter can't close the file a second time.
    const bool closed = std::fclose(m_file.release()) == 0;
    if (m_failed || saved != 0 || !closed) {
        error =
            "cannot write " + m_path + (saved != 0 ? std::string(": ") + std::strerror(saved) : "");
        return false;
    }
    return true;
}

void EventsCsv::Event(std::int64_t frame, const std::string& time, std::int32_t x, std::int32_t y,
                      const std::string& utc) {
    if (!m_file) return;
    if (std::fprintf(m_file.get(), "%lld,%s,%d,%d,%s\n", static_cast<long long>(frame),
                     time.c_str(), x, y, utc.c_str()) < 0)
        m_failed = true;
}

void IntervalsCsv::Row(const IntervalRow& row, const std::string& utc) {
    if (!m_file) return;
    const double length = row.end - row.start;
    std::string rate, sigma;
    if (length > 0.0) {
        rate = NumberText(static_cast<double>(row.impacts) / length);
        // The spread of a count n is taken as √n: 100 impacts in 20 s give rate 5, sigma 0.5.
        sigma = NumberText(std::sqrt(static_cast<double>(row.impacts)) / length);
    }
    Line(NumberText(row.start) + "," + NumberText(row.end) + "," + std::to_string(row.frames) +
         "," + std::to_string(row.impacts) + "," + rate + "," + sigma + "," + utc);
    // Line may only have filled the buffer, so a full disk can first show here.
    if (std::fflush(m_file.get()) != 0) m_failed = true;
}
