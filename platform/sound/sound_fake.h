// The sound double for tests: counts the clicks asked for.
#pragma once

#include "platform/sound/sound.h"

class FakeSound final : public SoundBackend {
public:
    void Click() override { ++clicks; }
    int clicks = 0;
};
