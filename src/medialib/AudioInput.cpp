/*
 * Finds the ALSA capture devices and tests which PCM formats each accepts. A device number is an
 * index into the list that ListAudioInputs builds; AudioDeviceName turns it into a PCM name, and
 * AudioFormatCaps opens that name and returns a bit mask. ChooseFormatFromCaps then picks from the
 * mask by the order of the format table, which serves both as the list of trials and as the
 * ranking. The functions that talk to ALSA silence its error output first.
 */
#include "medialib/AudioInput.h"

#include "medialib/SoundServerSources.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <mutex>

namespace {

// Null means that ALSA itself is asked.
std::atomic<AudioCapsProvider> g_capsProvider{nullptr};

// ALSA reports every missing card on stderr; a device that is absent is an
// ordinary answer here, so its chatter is dropped.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void InstallQuietErrors() {
    // The handler is global to the process, so it is set once, whichever thread comes first.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
}

// A device's place in this list is its number, so a change to the filter or the order below
// changes which device a given number means.
std::vector<AudioInputDevice> ListAudioInputs(int limit) {
    InstallQuietErrors();
    std::vector<AudioInputDevice> list;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return list;
    // The hint array ends with a null entry.
    for (void** h = hints; *h && int(list.size()) < limit; ++h) {
        // Each returned string is the caller's to free and is null when the hint lacks that field;
        // free accepts null.
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        // No IOID means both directions; "default" is device -1 already.
        const bool input = !ioid || std::string(ioid) == "Input";
        if (name && input && std::string(name) != "default") {
            // A description can span several lines; it is flattened to one, and the PCM name
            // stands in when there is none.
            QString text = QString::fromLocal8Bit(desc ? desc : name);
            text.replace('\n', ' ');
            list.push_back({name, text.simplified()});
        }
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return list;
}

std::string AudioDeviceName(int deviceId) {
    if (deviceId >= 0) {
        // Device 2 needs a list of three entries. The list is read afresh on each call, so a
        // number can mean another device after one is plugged in or removed.
        const auto list = ListAudioInputs(deviceId + 1);
        if (deviceId < int(list.size()))
            return list[std::size_t(deviceId)].pcmName;
    }
    return "default";
}

bool HasAudioInput() {
    // The recorder captures from the configured device; the system's default
    // device standing is what tells a machine with a microphone from one without.
    InstallQuietErrors();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return false;
    // A sound server's plugin opens without any microphone (a desktop's
    // PipeWire or PulseAudio has its outputs' monitors): the server knows.
    const bool server = snd_pcm_type(pcm) == SND_PCM_TYPE_IOPLUG;
    snd_pcm_close(pcm);
    if (!server)
        return true;
    // When the server gives no answer, the successful open above decides.
    return SoundServerHasMicrophone().value_or(true);
}

// The order is a ranking: 22050 Hz comes first with 16-bit stereo at its head, then 11025 Hz, then
// 44100 Hz.
const std::vector<AudioFormatChoice>& AudioFormatOrder() {
    static const std::vector<AudioFormatChoice> order = {
        {0x80, 22050, 2, 16}, {0x10, 22050, 1, 8},   {0x20, 22050, 2, 8},  {0x40, 22050, 1, 16},
        {0x01, 11025, 1, 8},  {0x04, 11025, 1, 16},  {0x02, 11025, 2, 8},  {0x08, 11025, 2, 16},
        {0x100, 44100, 1, 8}, {0x400, 44100, 1, 16}, {0x200, 44100, 2, 8}, {0x800, 44100, 2, 16},
    };
    return order;
}

// With caps 0x21 the result is 0x20 (22050 Hz, stereo, 8-bit), because it stands before 0x01 in
// the order, whatever the values of the bits.
AudioFormatChoice ChooseFormatFromCaps(unsigned caps) {
    for (const auto& f : AudioFormatOrder())
        if (caps & f.capability)
            return f;
    return kFallbackAudioFormat;
}

QString AudioFormatName(const AudioFormatChoice& f) {
    // The three rates of the table have fixed texts; another rate is divided by 1000, so 48000
    // gives "48".
    const QString rate = f.samplesPerSec == 22050   ? QStringLiteral("22.05")
                         : f.samplesPerSec == 11025 ? QStringLiteral("11.025")
                         : f.samplesPerSec == 44100 ? QStringLiteral("44.1")
                                                    : QString::number(f.samplesPerSec / 1000.0);
    return QStringLiteral("%1 kHz, %2, %3-bit")
        .arg(rate, f.channels == 2 ? QStringLiteral("stereo") : QStringLiteral("mono"))
        .arg(f.bitsPerSample);
}

// A result of 0 means either that the device could not be opened or that it accepts none of the
// formats. A device limited to 44100 Hz, mono, 16-bit gives 0x400.
unsigned AudioFormatCapsOfPcm(const std::string& pcmName) {
    InstallQuietErrors();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return 0;
    unsigned caps = 0;
    snd_pcm_hw_params_t* any = nullptr;
    snd_pcm_hw_params_t* trial = nullptr;
    if (snd_pcm_hw_params_malloc(&any) == 0 && snd_pcm_hw_params_malloc(&trial) == 0 &&
        snd_pcm_hw_params_any(pcm, any) >= 0) {
        for (const auto& f : AudioFormatOrder()) {
            // Each format is tried as a whole on a fresh copy of the full space.
            snd_pcm_hw_params_copy(trial, any);
            const auto format = f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
            // The final 0 asks for the exact rate, not a near one. The trial is never installed on
            // the device, so testing leaves it unconfigured.
            if (snd_pcm_hw_params_set_access(pcm, trial, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
                snd_pcm_hw_params_set_format(pcm, trial, format) == 0 &&
                snd_pcm_hw_params_set_channels(pcm, trial, unsigned(f.channels)) == 0 &&
                snd_pcm_hw_params_set_rate(pcm, trial, unsigned(f.samplesPerSec), 0) == 0)
                caps |= f.capability;
        }
    }
    snd_pcm_hw_params_free(trial);
    snd_pcm_hw_params_free(any);
    snd_pcm_close(pcm);
    return caps;
}

unsigned AudioFormatCaps(int deviceId) {
    // Loaded once, so a provider cleared meanwhile cannot become null between the test and the
    // call.
    if (const auto provider = g_capsProvider.load())
        return provider(deviceId);
    return AudioFormatCapsOfPcm(AudioDeviceName(deviceId));
}

void SetAudioCapsProvider(AudioCapsProvider provider) {
    g_capsProvider = provider;
}
