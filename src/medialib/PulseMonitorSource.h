#pragma once
// Samples the computer plays: the sound server's monitor of its default
// output, through libpulse (PulseAudio, or PipeWire's pipewire-pulse).
#include "medialib/SampleSource.h"
#include "medialib/WaveFormat.h"

#include <memory>
#include <string>

typedef struct pa_simple pa_simple;

class PulseMonitorSource : public SampleSource {
  public:
    // Null when no sound server answers (the reason in `whyNot`) or it
    // refuses the format.
    static std::unique_ptr<PulseMonitorSource> Open(const WaveFormatEx& format,
                                                    std::string* whyNot = nullptr);
    ~PulseMonitorSource() override;

    bool Prepare() override;
    long Read(std::uint8_t* into, std::uint32_t frames,
              const std::atomic<bool>& keepGoing) override;
    void Drop() override {}
    std::chrono::microseconds Latency() const override;
    std::string Name() const override { return "sound server monitor"; }
    std::string ErrorText(long error) const override;

  private:
    PulseMonitorSource(pa_simple* stream, unsigned blockAlign)
        : m_stream(stream), m_blockAlign(blockAlign) {}
    pa_simple* m_stream;
    unsigned m_blockAlign;
};
