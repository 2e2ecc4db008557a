/*
 * Turns the figures of a run into JSON text, and takes the count and live time back out of such
 * text when an earlier run serves as background. Going out, a Writer appends members in call order
 * to one string; a nested object is built by a second Writer and inserted as a finished value.
 * Coming back, the file is loaded whole and a TopLevelReader walks it from left to right, its
 * methods sharing one read position. The numbers found are range-checked before the caller's
 * BackgroundRun is touched.
 */
#include "count/summary_json.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "count/number_text.h"
#include "count/statistics.h"
#include "measure/readout.h"

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

class Writer {
public:
    // `jsonValue` must already be valid JSON: strings go through Quoted first, null and objects
    // are passed as they are. The separator is written before a member, not after it, so the last
    // one leaves no trailing comma.
    void Field(const char* key, const std::string& jsonValue) {
        m_text += m_first ? "\n" : ",\n";
        m_first = false;
        m_text += m_indent + Quoted(key) + ": " + jsonValue;
    }
    void Number(const char* key, double value) { Field(key, NumberText(value)); }
    void Integer(const char* key, std::int64_t value) { Field(key, std::to_string(value)); }
    void Text(const char* key, const std::string& value) { Field(key, Quoted(value)); }
    // An undefined rate still writes its three keys, with null, which keeps unknown apart from a
    // measured zero.
    void Rate(const RateEstimate& rate, const char* prefix) {
        const std::string p = prefix;
        Field((p + "activity").c_str(), rate.defined ? NumberText(rate.rate) : "null");
        Field((p + "activity_sigma").c_str(), rate.defined ? NumberText(rate.sigma) : "null");
        Field((p + "activity_ci95").c_str(),
              rate.defined ? "[" + NumberText(rate.low) + ", " + NumberText(rate.high) + "]"
                           : "null");
    }
    // `indent` is that of the line holding the key: with two spaces the members stand at four and
    // the closing brace at two. The opening brace gets none because Field puts it right after the
    // key.
    std::string Object(const std::string& indent, const std::function<void(Writer&)>& body) {
        Writer inner;
        inner.m_indent = indent + "  ";
        body(inner);
        return "{" + inner.m_text + "\n" + indent + "}";
    }
    std::string Done() const { return "{" + m_text + "\n}\n"; }

private:
    std::string m_text;
    std::string m_indent = "  ";
    bool m_first = true;
};

// A small reader for the top level of a JSON object: numbers by key, other values skipped.
class TopLevelReader {
public:
    explicit TopLevelReader(const std::string& text) : m_text(text) {}

    // A repeated key keeps its last number. After a failure `numbers` still holds what was read
    // before the error; text behind the closing brace is an error too.
    bool Read(std::map<std::string, double>& numbers) {
        Space();
        if (!Take('{')) return false;
        Space();
        if (Take('}')) return AtEnd();
        for (;;) {
            std::string key;
            Space();
            if (!String(&key)) return false;
            Space();
            if (!Take(':')) return false;
            Space();
            double number = 0.0;
            // Number leaves the position alone when it fails, so Skip starts at the same
            // character. A number too large for a double, such as 1e999, fails in both and ends
            // the read.
            if (Number(number))
                numbers[key] = number;
            else if (!Skip(0))
                return false;
            Space();
            if (Take(',')) continue;
            return Take('}') && AtEnd();
        }
    }

private:
    void Space() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    bool AtEnd() {
        Space();
        return m_pos == m_text.size();
    }
    bool Take(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool String(std::string* out) {
        if (!Take('"')) return false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') return true;
            if (c == '\\') {
                if (m_pos >= m_text.size()) return false;
                const char e = m_text[m_pos++];
                if (out != nullptr && e != 'u') *out += e;  // keys here are plain ASCII
                if (e == 'u') m_pos += 4;
            } else if (out != nullptr) {
                *out += c;
            }
        }
        return false;
    }
    bool Number(double& value) {
        const char* begin = m_text.data() + m_pos;
        const char* end = m_text.data() + m_text.size();
        // from_chars would also accept words such as nan or inf, which JSON does not have, hence
        // the test of the first character.
        if (begin == end || !(*begin == '-' || std::isdigit(static_cast<unsigned char>(*begin))))
            return false;
        const auto [stop, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc()) return false;
        m_pos += static_cast<std::size_t>(stop - begin);
        return true;
    }
    // Moves past a value while checking its structure, and stores nothing: the "impacts" and
    // "live_time" inside a summary's "background" object therefore can't replace those of the top
    // level. The depth limit bounds the recursion on deeply nested input.
    bool Skip(int depth) {
        if (depth > 64 || m_pos >= m_text.size()) return false;
        const char c = m_text[m_pos];
        if (c == '"') return String(nullptr);
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_pos;
            Space();
            if (Take(close)) return true;
            for (;;) {
                Space();
                if (close == '}') {
                    if (!String(nullptr)) return false;
                    Space();
                    if (!Take(':')) return false;
                    Space();
                }
                double ignored;
                if (!Number(ignored) && !Skip(depth + 1)) return false;
                Space();
                if (Take(',')) continue;
                return Take(close);
            }
        }
        for (const char* word : {"true", "false", "null"}) {
            const std::string w = word;
            if (m_text.compare(m_pos, w.size(), w) == 0) {
                m_pos += w.size();
                return true;
            }
        }
        return false;
    }

    // A reference, so the text must outlive the reader.
    const std::string& m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::string SummaryJson(const Summary& s) {
    const RateEstimate rate = EstimateRate(s.impacts, s.liveTime);
    const Readout readout = FormatReadout(static_cast<std::int32_t>(s.impacts), s.liveTime);
    Writer w;
    w.Text("source_kind", s.sourceKind);
    w.Text("source", s.source);
    w.Integer("width", s.width);
    w.Integer("height", s.height);
    w.Integer("frames", s.frames);
    w.Integer("frames_rejected", s.framesRejected);
    w.Field("frames_dropped", s.framesDropped ? std::to_string(*s.framesDropped) : "null");
    w.Integer("impacts", s.impacts);
    w.Number("live_time", s.liveTime);
    w.Rate(rate, "");
    w.Field("readout", w.Object("  ", [&](Writer& r) {
        r.Text("impacts", readout.impacts);
        r.Text("time", readout.time);
        r.Text("activity", readout.activity);
    }));
    w.Text("end", s.end);
    // Without a background the member is left out entirely, not written as null.
    if (s.background) {
        const BackgroundRun& b = *s.background;
        const RateEstimate bg = EstimateRate(b.impacts, b.liveTime);
        w.Field("background", w.Object("  ", [&](Writer& r) {
            r.Text("summary", b.path);
            r.Integer("impacts", b.impacts);
            r.Number("live_time", b.liveTime);
            r.Rate(bg, "");
            // SubtractBackground needs both live times above 0: `rate.defined` vouches for the
            // source run, BackgroundRun's own rule for the other.
            if (rate.defined) {
                const NetRate net = SubtractBackground(s.impacts, s.liveTime, b.impacts, b.liveTime);
                r.Number("net_activity", net.net);
                r.Number("net_activity_sigma", net.sigma);
                r.Field("significance",
                        net.significanceKnown ? NumberText(net.significance) : "null");
            } else {
                r.Field("net_activity", "null");
                r.Field("net_activity_sigma", "null");
                r.Field("significance", "null");
            }
        }));
    }
    return w.Done();
}

// `run` is written after the checks have passed, so a failure leaves it as it was. An empty file
// opens, but is reported as no JSON object.
bool ReadBackgroundSummary(const std::string& path, BackgroundRun& run, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the background summary " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    std::map<std::string, double> numbers;
    if (!TopLevelReader(content).Read(numbers)) {
        error = "the background summary " + path + " is not a JSON object";
        return false;
    }
    const auto impacts = numbers.find("impacts");
    const auto live = numbers.find("live_time");
    // The negated comparisons also refuse a NaN. 9e15 lies below 2^53, about 9.007e15, so whole
    // counts up to it are exact in a double and fit the 64-bit integer; 12.5 is refused because
    // its floor is 12.
    if (impacts == numbers.end() || live == numbers.end() || !(live->second > 0.0) ||
        !std::isfinite(live->second) || !(impacts->second >= 0.0) || impacts->second > 9e15 ||
        impacts->second != std::floor(impacts->second)) {
        error = "the background summary " + path +
                " has no count (\"impacts\") with a positive live time (\"live_time\")";
        return false;
    }
    run.path = path;
    run.impacts = static_cast<std::int64_t>(impacts->second);
    run.liveTime = live->second;
    return true;
}
