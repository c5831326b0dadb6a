#include "medialib/PulseMonitorSource.h"

#include "medialib/CSoundIn.h"

#include <pulse/error.h>
#include <pulse/simple.h>

std::unique_ptr<PulseMonitorSource> PulseMonitorSource::Open(const WaveFormatEx& format,
                                                             std::string* whyNot) {
    if (!IsRecordablePcm(format))
        return nullptr;
    pa_sample_spec spec{};
    spec.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = format.nSamplesPerSec;
    spec.channels = std::uint8_t(format.nChannels);
    // Fragments of one recorder buffer keep the sound as close to the
    // picture as the microphone's.
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(format.nBlockAlign) * CSoundIn::kSamplesPerBuffer;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Pavix", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                      "Screen recording", &spec, nullptr, &attr, &error);
    if (!stream) {
        if (whyNot)
            *whyNot = pa_strerror(error);
        return nullptr;
    }
    return std::unique_ptr<PulseMonitorSource>(new PulseMonitorSource(stream, format.nBlockAlign));
}

PulseMonitorSource::~PulseMonitorSource() {
    pa_simple_free(m_stream);
}

bool PulseMonitorSource::Prepare() {
    // What the server kept since the stream opened is older than the picture.
    int error = 0;
    return pa_simple_flush(m_stream, &error) == 0;
}

long PulseMonitorSource::Read(std::uint8_t* into, std::uint32_t frames,
                              const std::atomic<bool>& keepGoing) {
    // The monitor runs on the server's clock; a read ends within one buffer.
    if (!keepGoing)
        return 0;
    int error = 0;
    if (pa_simple_read(m_stream, into, std::size_t(frames) * m_blockAlign, &error) < 0)
        return -long(error ? error : 1);
    return long(frames);
}

std::chrono::microseconds PulseMonitorSource::Latency() const {
    // The server's source latency plus what waits in our stream.
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
    return latency == pa_usec_t(-1) ? std::chrono::microseconds{}
                                    : std::chrono::microseconds(std::int64_t(latency));
}

std::string PulseMonitorSource::ErrorText(long error) const {
    return pa_strerror(int(-error));
}
