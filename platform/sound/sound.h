// Short sounds through the system's sound service, in the way of the platform's MessageBeep: the
// start-up selects a backend (GStreamer), tests select the double. User-interface thread.
#pragma once

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Plays a click of a few milliseconds and returns at once.
    virtual void Click() = 0;
};

// The backend in use, or none (then nothing sounds); it must outlive its use.
void SetSoundBackend(SoundBackend* backend);
// A click, for an impact; nothing without a backend.
void PlayImpactClick();
