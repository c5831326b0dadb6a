#pragma once
// Samples from an ALSA capture device, 8-bit unsigned or 16-bit PCM.
#include "medialib/SampleSource.h"
#include "medialib/WaveFormat.h"

#include <memory>

typedef struct _snd_pcm snd_pcm_t;

class AlsaSource : public SampleSource {
  public:
    // The three ALSA calls a read makes; tests put a failing device in their
    // place.
    struct PcmOps {
        int (*wait)(snd_pcm_t*, int timeoutMs);
        long (*readi)(snd_pcm_t*, void* buffer, unsigned long frames);
        int (*recover)(snd_pcm_t*, int error, int silent);
    };
    static void SetPcmOpsForTests(const PcmOps* ops);

    // Null (and a line in the log) when the device cannot be opened or
    // refuses the format.
    static std::unique_ptr<AlsaSource> Open(const std::string& pcmName, const WaveFormatEx& format);
    ~AlsaSource() override;

    bool Prepare() override;
    long Read(std::uint8_t* into, std::uint32_t frames,
              const std::atomic<bool>& keepGoing) override;
    void Drop() override;
    std::chrono::microseconds Latency() const override;
    std::string Name() const override { return m_name; }
    std::string ErrorText(long error) const override;

  private:
    AlsaSource(snd_pcm_t* pcm, std::string name, unsigned blockAlign, unsigned rate);
    snd_pcm_t* m_pcm;
    std::string m_name;
    unsigned m_blockAlign;
    unsigned m_rate;
    bool m_started = false;
};
