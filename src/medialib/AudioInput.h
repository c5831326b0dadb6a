#pragma once
// The capture devices ALSA offers and which of the twelve classic PCM formats
// each one accepts.
#include <QString>
#include <string>
#include <vector>

// What a recording's sound comes from; stored in the settings as its number.
enum class AudioSource { Microphone = 0, ComputerSound = 1, Both = 2 };

struct AudioInputDevice {
    std::string pcmName; // what snd_pcm_open takes
    QString description; // shown in the audio dialog
};

// Capture devices in ALSA's order, at most `limit`.
std::vector<AudioInputDevice> ListAudioInputs(int limit = 15);
// Device -1 is ALSA's "default"; n the n-th capture device ("default" when
// there is no such device).
std::string AudioDeviceName(int deviceId);
// Whether the system has at least one capture device: a microphone, not
// only the monitor of a sound server's output.
bool HasAudioInput();

// One of the twelve formats, with its capability bit.
struct AudioFormatChoice {
    unsigned capability;
    int samplesPerSec;
    int channels;
    int bitsPerSample;
};
// The twelve in the order a device is tested.
const std::vector<AudioFormatChoice>& AudioFormatOrder();
// What is taken when a device accepts none of them: 22050 Hz, mono, 8 bits.
constexpr AudioFormatChoice kFallbackAudioFormat{0x10, 22050, 1, 8};
// The first format of the order present in `caps`, else the fall-back.
AudioFormatChoice ChooseFormatFromCaps(unsigned caps);
// "22.05 kHz, stereo, 16-bit"
QString AudioFormatName(const AudioFormatChoice& choice);

// Capability bits the device accepts (ALSA's hardware-parameter test); 0 when
// it cannot be opened.
unsigned AudioFormatCaps(int deviceId);
unsigned AudioFormatCapsOfPcm(const std::string& pcmName);

// Drops ALSA's own stderr diagnostics (a missing card is an ordinary answer).
void InstallQuietErrors();

// Tests replace the capability test; null restores ALSA.
using AudioCapsProvider = unsigned (*)(int deviceId);
void SetAudioCapsProvider(AudioCapsProvider provider);
