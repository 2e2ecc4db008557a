/*
 * Forwards clicks to a borrowed backend pointer; null means silence.
 */
#include "platform/sound/sound.h"

namespace {
SoundBackend* g_sound = nullptr;
}

void SetSoundBackend(SoundBackend* backend) { g_sound = backend; }

void PlayImpactClick() {
    if (g_sound) g_sound->Click();
}
