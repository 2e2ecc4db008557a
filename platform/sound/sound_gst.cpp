/*
 * Computes one short burst of samples and pushes a copy of it into an appsrc pipeline for each
 * click. The first Click builds and starts the pipeline, and later ones reuse it. If that start
 * fails, m_failed makes every later Click return at once, so the warning is logged a single time.
 */
#include "platform/sound/sound_gst.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/capture/capture_log.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

// Must equal the rate in the appsrc caps in Click, or the burst plays at the wrong pitch and
// length.
constexpr int kRate = 48000;

// 15 ms of a 2 kHz tone falling away: a click that does not hurt at twenty a second.
std::vector<std::int16_t> ClickSamples() {
    // 48000 * 15 / 1000 = 720 samples; multiplying first keeps the integer division exact.
    std::vector<std::int16_t> samples(kRate * 15 / 1000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        // The peak stays under 9000, well inside 16 bits. By the last sample the envelope is near
        // exp(-6), about 22, so the burst ends without an audible step.
        samples[i] = static_cast<std::int16_t>(9000 * std::exp(-t * 400) *
                                               std::sin(2 * 3.14159265358979 * 2000 * t));
    }
    return samples;
}

}  // namespace

struct GstSound::Pipeline {
    GstPtr<GstElement> pipeline;
    GstElement* source = nullptr;  // owned by the pipeline
    std::vector<std::int16_t> click = ClickSamples();
};

GstSound::GstSound() = default;

GstSound::~GstSound() {
    // An element must be in the NULL state before its last reference goes.
    if (m_pipeline && m_pipeline->pipeline)
        gst_element_set_state(m_pipeline->pipeline.get(), GST_STATE_NULL);
}

void GstSound::Click() {
    if (m_failed) return;
    if (!m_pipeline) {
        auto p = std::make_unique<Pipeline>();
        GError* raw = nullptr;
        p->pipeline.reset(gst_parse_launch(
            "appsrc name=clicks is-live=true format=time do-timestamp=true "
            "caps=audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=48000 "
            "! audioconvert ! audioresample ! autoaudiosink",
            &raw));
        GErrorPtr error(raw);
        if (p->pipeline) {
            // The look-up returns a reference of its own, dropped at the end of this block; the
            // pipeline keeps the element alive for p->source.
            GstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(p->pipeline.get()), "clicks"));
            p->source = source.get();
        }
        if (!p->pipeline || !p->source ||
            gst_element_set_state(p->pipeline.get(), GST_STATE_PLAYING) ==
                GST_STATE_CHANGE_FAILURE) {
            m_failed = true;
            LogCaptureWarning(std::string("no sound for the impacts: ") +
                              (error ? error->message : "the audio output couldn't be started"));
            if (p->pipeline) gst_element_set_state(p->pipeline.get(), GST_STATE_NULL);
            return;
        }
        m_pipeline = std::move(p);
    }
    const std::size_t bytes = m_pipeline->click.size() * sizeof(std::int16_t);
    GstBuffer* buffer = gst_buffer_new_memdup(m_pipeline->click.data(), bytes);
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(m_pipeline->source, "push-buffer", buffer, &flow);
    // The push-buffer signal leaves the caller's reference alone, so it is released here.
    gst_buffer_unref(buffer);
}
