/*
 * Copies a small square of pixels around an impact, and either files it on disk or keeps a bounded
 * choice of such squares in memory. On the way to disk, a crop goes from Add through a queue to
 * the thread that Open starts, with one mutex guarding the queue, the counts and the messages.
 * Finish lets that thread empty the queue before joining it, so messages are complete only when
 * taken afterwards. The gallery decides from the record alone whether a crop is worth cutting.
 */
#include "count/files/impact_crops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "count/files/atomic_file.h"
#include "count/files/number_text.h"
#include "count/files/png_writer.h"

ImpactCrop CutCrop(const FrameView& frame, std::int64_t index, const ImpactRecord& record) {
    const std::int32_t width = frame.Width(), height = frame.Height();
    ImpactCrop c;
    c.frame = index;
    c.x = record.x;
    c.y = record.y;
    c.shape = record.shape;
    c.pixels = record.pixels;
    // At an edge the square slides inward rather than shrinking, so the impact is then off its
    // middle: in a frame 640 wide, x = 10 gives left 0, and x = 635 gives 580 rather than 605.
    // Only a frame narrower than kCropSide gives a narrower crop, with left 0.
    c.left = std::clamp(record.x - kCropSide / 2, 0, std::max(0, width - kCropSide));
    c.top = std::clamp(record.y - kCropSide / 2, 0, std::max(0, height - kCropSide));
    c.width = std::min(kCropSide, width);
    c.height = std::min(kCropSide, height);
    c.rgb.resize(3 * static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    std::uint8_t* out = c.rgb.data();
    for (std::int32_t y = 0; y < c.height; ++y) {
        const std::uint8_t* p = frame.Row(c.top + y) + 3 * static_cast<std::size_t>(c.left);
        for (std::int32_t x = 0; x < c.width; ++x, p += 3, out += 3) {
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
    }
    return c;
}

std::string CropFileName(const ImpactCrop& crop) {
    char name[64];
    std::snprintf(name, sizeof name, "frame%08lld-x%04d-y%04d.png",
                  static_cast<long long>(crop.frame), crop.x, crop.y);
    return name;
}

CropWriter::~CropWriter() { Finish(); }

bool CropWriter::Open(const std::string& dir, std::string& error) {
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made || !std::filesystem::is_directory(dir, made)) {
        error = "--crops: cannot make the folder " + dir + ": " +
                (made ? made.message() : std::string("a file of that name is in the way"));
        return false;
    }
    // A folder that takes no file is refused now rather than after the first impact.
    const std::string probe = dir + "/.quorvel-crops-probe";
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (f == nullptr) {
        error = "--crops: cannot write into " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    // Set before the thread starts, because Write reads it without the lock.
    m_dir = dir;
    m_thread = std::thread([this] { Write(); });
    return true;
}

bool CropWriter::Wants() const {
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_failed && m_accepted < m_most;
}

void CropWriter::Add(ImpactCrop crop) {
    {
        std::unique_lock lock(m_mutex);
        // Waiting lets go of the lock so that Write can take crops out. A failure or the end of
        // the run also ends the wait, and the crop is then dropped below.
        if (m_wait)
            m_room.wait(lock, [this] { return m_queue.size() < kQueue || m_failed || m_ending; });
        if (!m_thread.joinable() || m_failed || m_ending || m_accepted >= m_most) return;
        if (m_queue.size() >= kQueue) {
            ++m_leftOut;
            return;
        }
        // Counts crops queued, not crops written, and not those left out. The count meets m_most
        // only once, so the warning comes once, and this last crop is still queued.
        if (++m_accepted == m_most)
            m_messages.push_back("warning: --crops: " + std::to_string(m_most) +
                                 " crops, the most a run writes: the impacts after frame " +
                                 std::to_string(crop.frame) + " get none");
        m_queue.push_back(std::move(crop));
    }
    m_wake.notify_one();
}

void CropWriter::Write() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Ending alone does not stop the loop: while crops remain the wait passes at once, and the
        // return comes only on an empty queue.
        m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
        if (m_queue.empty()) return;
        ImpactCrop crop = std::move(m_queue.front());
        m_queue.pop_front();
        // The file is written without the lock, so Add and the queries are not held up by the
        // disk.
        lock.unlock();
        m_room.notify_one();
        std::string error;
        const bool ok = WriteFileAtomically(
            m_dir + "/" + CropFileName(crop),
            [&](std::FILE* file) { return WriteRgbPng(file, crop.width, crop.height, crop.rgb); },
            error);
        lock.lock();
        if (ok) {
            ++m_written;
        } else if (!m_failed) {
            m_failed = true;
            m_queue.clear();
            m_room.notify_all();
            m_messages.push_back("--crops: " + error + "; no more crops are written");
        }
    }
}

void CropWriter::Finish() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) return;
        // Set under the lock, so that the writer cannot test its condition, miss the change and
        // then sleep through the notify.
        m_ending = true;
    }
    m_wake.notify_one();
    m_room.notify_all();
    m_thread.join();
    std::lock_guard lock(m_mutex);
    if (m_leftOut > 0)
        m_messages.push_back(
            "warning: --crops: " + CountText(m_leftOut, "impact got", "impacts got") +
            " no crop: the disk did not keep up");
}

std::int64_t CropWriter::Written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}

bool CropWriter::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::vector<std::string> CropWriter::TakeMessages() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_messages, {});
}

void CropGallery::Offer(const ImpactRecord& record, const std::function<ImpactCrop()>& cut) {
    // The smallest of the largest goes when a larger one comes; the first of equals stays.
    const auto smaller = [](const ImpactCrop& a, const ImpactCrop& b) {
        // Puts larger before smaller, so back() is the smallest one kept and upper_bound places a
        // crop behind its equals.
        return a.pixels > b.pixels;
    };
    const bool large = m_largest.size() < kLargest || record.pixels > m_largest.back().pixels;
    const auto c = static_cast<std::size_t>(record.shape) % 4;
    const std::int64_t seen = ++m_seen[c];
    std::size_t slot = kPerClass;
    if (m_sample[c].size() < kPerClass) {
        slot = m_sample[c].size();
    } else {
        // xorshift64: the same page for the same run.
        m_random ^= m_random << 13;
        m_random ^= m_random >> 7;
        m_random ^= m_random << 17;
        // seen counts this impact too, so j runs from 0 to seen - 1 and the crop enters the sample
        // with a chance of 8 in seen: the 20th of a class draws j from 0 to 19 and replaces slot j
        // only if j is below 8.
        const auto j = static_cast<std::int64_t>(m_random % static_cast<std::uint64_t>(seen));
        if (j < static_cast<std::int64_t>(kPerClass)) slot = static_cast<std::size_t>(j);
    }
    if (!large && slot == kPerClass) return;
    ImpactCrop crop = cut();
    // The sample takes a copy, since the same crop may also go among the largest, where it is
    // moved.
    if (slot < kPerClass) {
        if (slot == m_sample[c].size())
            m_sample[c].push_back(crop);
        else
            m_sample[c][slot] = crop;
    }
    if (large) {
        if (m_largest.size() == kLargest) m_largest.pop_back();
        m_largest.insert(std::upper_bound(m_largest.begin(), m_largest.end(), crop, smaller),
                         std::move(crop));
    }
}

std::vector<ImpactCrop> CropGallery::TakeLargest() { return std::exchange(m_largest, {}); }

std::vector<ImpactCrop> CropGallery::TakeSample() {
    std::vector<ImpactCrop> all;
    for (auto& sample : m_sample) {
        std::sort(sample.begin(), sample.end(),
                  [](const ImpactCrop& a, const ImpactCrop& b) { return a.frame < b.frame; });
        for (ImpactCrop& c : sample) all.push_back(std::move(c));
        sample.clear();
    }
    return all;
}
