#pragma once
// What the sound server (PulseAudio, or PipeWire through pipewire-pulse)
// records from. Its ALSA plugin opens whether or not there is anything to
// record: a desktop without a microphone still has the monitors of its
// outputs (or a null output's), which are not a microphone.
#include <optional>

// Whether the server has a capture source that is not an output's monitor;
// empty when no server answers within a short while (none is started for it).
std::optional<bool> SoundServerHasMicrophone();
