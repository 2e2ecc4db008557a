// Clicks through GStreamer's audio sink for the system (autoaudiosink): one pipeline, made at the
// first click and kept, whose source is fed a short burst per click. GStreamer must be
// initialised (the capture classes do it). User-interface thread.
#pragma once

#include <memory>

#include "platform/sound/sound.h"

class GstSound final : public SoundBackend {
public:
    GstSound();
    ~GstSound() override;
    void Click() override;

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> m_pipeline;
    bool m_failed = false;  // said once on standard error; no sound after
};
