/*
 * Keeps the recorder's settings in one section of an ini file and works out defaults that suit the
 * machine. Reset goes in order of dependence: the device's sound format, the PCM record built from
 * it, the compressed format suggested for that record, then picture size, compressor and file
 * type. Load starts from Reset, replaces values whose keys are present, and checks stored sound
 * formats against what the device and FFmpeg offer. Save writes the same keys back. Wave formats
 * travel as byte blocks, a fixed header followed by cbSize extra bytes, and are stored as
 * hexadecimal text.
 */
#include "medialib/CaptureSettings.h"

#include "medialib/MediaLog.h"
#include "medialib/VideoCompressor.h"

#include "medialib/AudioInput.h"
#include "medialib/SettingsIni.h"

#include <QFileInfo>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const QString kSection = QStringLiteral("CaptureSettings");

// GetPrivateProfileInt's reading: the leading decimal number, 0 when there is none.
long long LeadingNumber(const QString& text) {
    // Reading stops at the first character that is no digit: "30 fps" gives 30 and "abc" gives 0.
    const QByteArray s = text.trimmed().toLatin1();
    return std::strtoll(s.constData(), nullptr, 10);
}

// The fallback is used only when the key is missing. A key that is present but holds no number
// reads as 0. The reader keeps a reference, so the ini object must outlive it.
class SectionReader {
  public:
    explicit SectionReader(const CSettingsIni& ini) : m_ini(ini) {}

    long long Number(const char* key, long long fallback) const {
        const auto v = m_ini.Value(kSection, QLatin1String(key));
        return v ? LeadingNumber(*v) : fallback;
    }
    int Int(const char* key, int fallback) const { return int(Number(key, fallback)); }
    bool Has(const char* key) const {
        return m_ini.Value(kSection, QLatin1String(key)).has_value();
    }
    bool Bool(const char* key, bool fallback) const {
        const auto v = m_ini.Value(kSection, QLatin1String(key));
        if (!v)
            return fallback;
        if (v->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
            v->compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        // Other words have no leading number and read as false; Save writes these flags as 0 or 1.
        return LeadingNumber(*v) != 0;
    }
    // Two hexadecimal digits per byte; nothing unless every character is one.
    std::vector<std::uint8_t> Hex(const char* key) const {
        const auto v = m_ini.Value(kSection, QLatin1String(key));
        std::vector<std::uint8_t> bytes;
        if (!v || v->size() % 2 != 0)
            return bytes;
        // QByteArray::fromHex skips characters that are not hexadecimal, so a damaged string would
        // come out as shorter data without this check. Characters beyond ASCII are replaced by
        // 'x', which is no hex digit, so they fail the test and isxdigit sees only values it is
        // defined for.
        for (const QChar c : *v)
            if (!std::isxdigit(c.unicode() < 128 ? c.unicode() : 'x'))
                return bytes;
        const QByteArray raw = QByteArray::fromHex(v->toLatin1());
        bytes.assign(raw.begin(), raw.end());
        return bytes;
    }

  private:
    const CSettingsIni& m_ini;
};

QString Hex(const std::vector<std::uint8_t>& bytes) {
    QString text;
    text.reserve(int(bytes.size() * 2));
    // Padding to two digits keeps the text at an even length that SectionReader::Hex accepts: 10
    // becomes "0A".
    for (const std::uint8_t b : bytes)
        text += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// Low byte first, as WAVE headers require: 1393 is 0x0571 and is stored as 71 05.
void PutU16(WaveFormatBlock& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void PutU32(WaveFormatBlock& b, std::uint32_t v) {
    PutU16(b, std::uint16_t(v));
    PutU16(b, std::uint16_t(v >> 16));
}

// Copies only the fixed header. When cbSize is not 0, the caller has to append exactly that many
// bytes.
WaveFormatBlock BlockFromHeader(const WaveFormatEx& f) {
    WaveFormatBlock b(sizeof f);
    std::memcpy(b.data(), &f, sizeof f);
    return b;
}

bool EncoderTakesRate(const AVCodec* codec, int rate) {
    // A null list means the encoder names no limits; otherwise the list ends with a 0 entry.
    if (!codec->supported_samplerates)
        return true;
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

// Keeps the stored format only when FFmpeg would suggest one of the same kind.
bool SameKind(const WaveFormatEx& a, const WaveFormatEx& b) {
    // Byte rate and block size are left out, so a stored MP3 format with another bit rate still
    // counts as the same kind.
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

} // namespace

// MP4 needs both an available H.264 compressor and an AAC encoder. Load asks again, so a stored
// MP4 choice depends on the machine it is loaded on.
RecordingFileFormat SuggestedFileFormat() {
    const VideoCompressor* h264 = FindVideoCompressor(kFourCC_H264);
    return h264 && CompressorAvailable(*h264) && avcodec_find_encoder(AV_CODEC_ID_AAC)
               ? RecordingFileFormat::Mp4
               : RecordingFileFormat::Avi;
}

// Maps a slider position to a frame rate and a delay in milliseconds. Up to 56 the rate falls and
// the delay follows from it: 17 gives 40 fps and 25 ms, 37 gives 20 fps and 50 ms, 56 gives 1 fps
// and 1000 ms. Beyond that the rate stays at 20 and only the delay grows.
SliderTiming SliderToTiming(int v) {
    int fps = 20;
    int lapse = 0;
    if (v <= 17) {
        fps = (21 - v) * 10;
        lapse = 1000 / fps;
    } else if (v <= 56) {
        fps = 57 - v;
        lapse = 1000 / fps;
    } else if (v <= 86) {
        // From 57 to 86 the delay grows by one second a step, from 1000 to 30000 ms.
        lapse = (5 * v - 280) * 200;
    } else if (v <= 99) {
        // From 87 to 99 it grows by two seconds a step, from 32000 to 56000 ms.
        lapse = (5 * v - 355) * 400;
    } else {
        lapse = 60000;
    }
    return {fps, lapse};
}

// Builds a format block of the wanted kind with the source's rate and channel count. The result is
// empty unless the source is mono or stereo PCM with a positive rate and FFmpeg has the encoder,
// so callers can try one tag after another.
std::optional<WaveFormatBlock> SuggestAudioFormat(std::uint16_t tag, const WaveFormatEx& source) {
    const int rate = int(source.nSamplesPerSec);
    const int channels = source.nChannels;
    if (source.wFormatTag != WAVE_FORMAT_PCM || rate <= 0 || channels < 1 || channels > 2)
        return std::nullopt;
    switch (tag) {
    case WAVE_FORMAT_MPEGLAYER3: {
        const AVCodec* mp3 = avcodec_find_encoder(AV_CODEC_ID_MP3);
        if (!mp3 || !EncoderTakesRate(mp3, rate) || source.wBitsPerSample > 16)
            return std::nullopt;
        // The bit rate is chosen per channel by sample rate: 22050 Hz stereo gets 28 * 2 = 56
        // kbps, which is 7000 bytes per second.
        const int kbps = (rate <= 11025 ? 8 : rate <= 24000 ? 28 : 64) * channels;
        WaveFormatEx h{};
        h.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        h.nChannels = std::uint16_t(channels);
        h.nSamplesPerSec = std::uint32_t(rate);
        h.nAvgBytesPerSec = std::uint32_t(kbps * 1000 / 8);
        h.nBlockAlign = 1;
        h.wBitsPerSample = 0;
        // The size of the five fields appended below, 2 + 4 + 2 + 2 + 2 bytes; it has to change
        // with them.
        h.cbSize = 12;
        WaveFormatBlock b = BlockFromHeader(h);
        // MPEG-1 frames hold 1152 samples, MPEG-2 (below 32 kHz) 576.
        const int frameBytes = (rate >= 32000 ? 144 : 72) * kbps * 1000 / rate;
        // The frame size above is samples / 8 * bit rate / sample rate, rounded down: 22050 Hz
        // stereo at 56 kbps gives 72 * 56000 / 22050 = 182 bytes.
        PutU16(b, 1); // MPEG layer 3
        PutU32(b, 2); // no padding
        PutU16(b, std::uint16_t(frameBytes));
        PutU16(b, 1);    // frames per block
        PutU16(b, 1393); // encoder delay in samples
        return b;
    }
    case WAVE_FORMAT_ADPCM: {
        if (!avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS) || source.wBitsPerSample != 16)
            return std::nullopt;
        // Blocks grow with the rate: 44100 Hz stereo gives 256 * 2 * 4 = 2048 bytes. Below 11025
        // Hz the division yields 0, so max keeps the factor at 1.
        const int blockAlign = 256 * channels * std::max(1, rate / 11025);
        // Each channel spends 7 bytes on a block header that already carries two samples, and the
        // rest is 4 bits a sample. For 2048 bytes of stereo that is (2048 - 14) * 8 / 8 + 2 = 2036
        // samples.
        const int samplesPerBlock = (blockAlign - 7 * channels) * 8 / (4 * channels) + 2;
        WaveFormatEx h{};
        h.wFormatTag = WAVE_FORMAT_ADPCM;
        h.nChannels = std::uint16_t(channels);
        h.nSamplesPerSec = std::uint32_t(rate);
        // The product is taken in 64 bits because a very high rate would overflow an int. 44100 *
        // 2048 / 2036 gives 44359 bytes per second.
        h.nAvgBytesPerSec = std::uint32_t(std::int64_t(rate) * blockAlign / samplesPerBlock);
        h.nBlockAlign = std::uint16_t(blockAlign);
        h.wBitsPerSample = 4;
        // Samples per block and the pair count take 2 bytes each and the seven pairs 28, 32 in
        // all.
        h.cbSize = 32;
        WaveFormatBlock b = BlockFromHeader(h);
        PutU16(b, std::uint16_t(samplesPerBlock));
        PutU16(b, 7);
        // The seven predictor pairs every MS ADPCM stream declares.
        static const std::int16_t coef[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};
        for (const auto& c : coef) {
            PutU16(b, std::uint16_t(c[0]));
            PutU16(b, std::uint16_t(c[1]));
        }
        return b;
    }
    case WAVE_FORMAT_PCM: {
        // Only 8-bit and 16-bit samples have an encoder here; other depths end without a
        // suggestion.
        const AVCodecID id = source.wBitsPerSample == 8    ? AV_CODEC_ID_PCM_U8
                             : source.wBitsPerSample == 16 ? AV_CODEC_ID_PCM_S16LE
                                                           : AV_CODEC_ID_NONE;
        if (id == AV_CODEC_ID_NONE || !avcodec_find_encoder(id))
            return std::nullopt;
        WaveFormatEx h = MakePcmFormat(rate, channels, source.wBitsPerSample);
        return BlockFromHeader(h);
    }
    default:
        return std::nullopt;
    }
}

QString AudioFormatTagName(std::uint16_t tag) {
    switch (tag) {
    case WAVE_FORMAT_PCM:
        return QStringLiteral("PCM");
    case WAVE_FORMAT_ADPCM:
        return QStringLiteral("Microsoft ADPCM");
    case WAVE_FORMAT_MPEGLAYER3:
        return QStringLiteral("MPEG Layer-3");
    default:
        return QStringLiteral("Format %1").arg(tag);
    }
}

QString DescribeAudioFormat(const WaveFormatBlock& block) {
    // Covers an empty block as well, which is what Load leaves when the stored size is 0.
    if (block.size() < sizeof(WaveFormatEx))
        return QStringLiteral("None Available");
    const WaveFormatEx f = FormatHeader(block);
    QString text = QStringLiteral("%1 Hz, ").arg(f.nSamplesPerSec);
    // MP3 formats carry 0 bits per sample, so that part is dropped: "22050 Hz, Stereo      7000
    // Bytes/sec".
    if (f.wBitsPerSample)
        text += QStringLiteral("%1 Bit, ").arg(f.wBitsPerSample);
    text += f.nChannels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo");
    text += QStringLiteral("      %1 Bytes/sec").arg(f.nAvgBytesPerSec);
    return text;
}

// Sets the capability and its three values together so that they agree. RecordingFormat is not
// touched, so BuildRecordingFormat has to follow.
void CaptureSettings::ChooseFormatByDevice() {
    const AudioFormatChoice f = ChooseFormatFromCaps(AudioFormatCaps(AudioDeviceID));
    WaveInSelected = int(f.capability);
    AudioNumChannels = f.channels;
    AudioBitsPerSample = f.bitsPerSample;
    AudioSamplesPerSeconds = f.samplesPerSec;
}

void CaptureSettings::BuildRecordingFormat() {
    RecordingFormat = MakePcmFormat(AudioSamplesPerSeconds, AudioNumChannels, AudioBitsPerSample);
}

// Works from RecordingFormat, which must be up to date. MP3 is tried only for 22050 Hz stereo of
// at most 16 bits, then ADPCM, then plain PCM. AudioCompression is overwritten: on when a format
// was found, off when none was.
void CaptureSettings::SuggestCompressedFormat() {
    AudioCompression = true;
    const WaveFormatEx& pcm = RecordingFormat;
    std::optional<WaveFormatBlock> found;
    if (pcm.nChannels == 2 && pcm.wBitsPerSample <= 16 && pcm.nSamplesPerSec == 22050)
        found = SuggestAudioFormat(WAVE_FORMAT_MPEGLAYER3, pcm);
    if (!found)
        found = SuggestAudioFormat(WAVE_FORMAT_ADPCM, pcm);
    if (!found)
        found = SuggestAudioFormat(WAVE_FORMAT_PCM, pcm);
    // The buffer has a fixed size and is padded with zeros; cbSize in the header tells where the
    // record ends. With no suggestion it stays all zero.
    CompressedFormat.assign(kMaxCompressedFormatSize, 0);
    if (found) {
        std::copy(found->begin(), found->end(), CompressedFormat.begin());
    } else {
        AudioCompression = false;
    }
}

void CaptureSettings::Reset() {
    Reset(PrimaryDisplaySize());
}

void CaptureSettings::Reset(QSize display) {
    *this = CaptureSettings();
    // The assignment above has put AudioDeviceID back to its default, so this asks about the
    // default device and not the one chosen before.
    ChooseFormatByDevice();
    BuildRecordingFormat();
    SuggestCompressedFormat();
    CaptureWidth = display.width();
    CaptureHeight = display.height();
    CompfccHandler = SuggestedCompressor();
    FileFormat = SuggestedFileFormat();
}

bool CaptureSettings::Load(const QString& iniPath) {
    return Load(iniPath, PrimaryDisplaySize());
}

bool CaptureSettings::Load(const QString& iniPath, QSize display) {
    // A key the file lacks keeps its reset value: a configuration that never
    // stored the recorder's section records the whole screen with the
    // device's own sound format, like one with no file at all.
    Reset(display);
    CSettingsIni ini;
    // On a missing or unreadable file the caller gets false and complete reset settings.
    if (!QFileInfo(iniPath).isFile() || !ini.Load(iniPath))
        return false;
    const SectionReader r(ini);

    RecordAudio = r.Bool("RecordAudio", RecordAudio);
    AudioDeviceID = r.Int("AudioDeviceID", AudioDeviceID);
    WaveInSelected = r.Int("WaveInSelected", WaveInSelected);
    AudioNumChannels = r.Int("AudioNumChannels", AudioNumChannels);
    AudioBitsPerSample = r.Int("AudioBitsPerSample", AudioBitsPerSample);
    AudioSamplesPerSeconds = r.Int("AudioSamplesPerSeconds", AudioSamplesPerSeconds);
    // The stored capability must be one the device offers now; otherwise all four values are
    // replaced by the device's own choice. A stored 0 matches no capability and ends up there too.
    if ((AudioFormatCaps(AudioDeviceID) & unsigned(WaveInSelected)) == 0)
        ChooseFormatByDevice();
    // Must run before the compressed format is handled, since suggestions and the check of a
    // stored format are based on this record.
    BuildRecordingFormat();
    AudioCompression = r.Bool("AudioCompression", AudioCompression);

    if (!r.Has("SizeWaveFormatEx")) {
        // The suggestion, made again for the sound format read above.
        const bool compression = AudioCompression;
        // This call switches AudioCompression on when it finds a format, so the value read from
        // the file was put aside and compression stays on only if both agree.
        SuggestCompressedFormat();
        AudioCompression = AudioCompression && compression;
    } else if (const int formatSize = r.Int("SizeWaveFormatEx", 0); formatSize == 0) {
        // A stored 0 says there is no compressed format, unlike a missing key, which asks for a
        // suggestion.
        CompressedFormat.clear();
    } else {
        const auto stored = r.Hex("WaveFormatEx");
        bool kept = false;
        // The order matters: the length is checked before FormatHeader reads cbSize from the
        // bytes. The record may end before the stored bytes do, as Save writes the padding too,
        // but not after them: 18 bytes with a cbSize of 12 would need 30 and are refused.
        if (formatSize > 0 && int(stored.size()) == formatSize &&
            stored.size() >= sizeof(WaveFormatEx) && formatSize <= kMaxCompressedFormatSize &&
            sizeof(WaveFormatEx) + FormatHeader(stored).cbSize <= stored.size()) {
            const WaveFormatEx h = FormatHeader(stored);
            // Asks for the stored kind again with the current recording format, so a stored format
            // is dropped when its encoder is gone or the rate, channels or bit depth no longer
            // match.
            const auto suggestion = SuggestAudioFormat(h.wFormatTag, RecordingFormat);
            if (suggestion && SameKind(FormatHeader(*suggestion), h)) {
                CompressedFormat.assign(kMaxCompressedFormatSize, 0);
                std::copy(stored.begin(), stored.end(), CompressedFormat.begin());
                kept = true;
            }
        }
        if (!kept)
            SuggestCompressedFormat();
    }

    InterleaveUnit = r.Int("InterleaveUnit", InterleaveUnit);
    InterleaveFactor = r.Int("InterleaveFactor", InterleaveFactor);
    InterleaveFrames = r.Bool("InterleaveFrames", InterleaveFrames);
    CaptureLeft = r.Int("CaptureLeft", CaptureLeft);
    CaptureTop = r.Int("CaptureTop", CaptureTop);
    CaptureWidth = r.Int("CaptureWidth", CaptureWidth);
    CaptureHeight = r.Int("CaptureHeight", CaptureHeight);
    FixedLeftTop = r.Bool("FixedLeftTop", FixedLeftTop);
    CompQuality = r.Int("CompQuality", CompQuality);
    AutoAdjust = r.Bool("AutoAdjust", AutoAdjust);
    ValueAdjust = r.Int("ValueAdjust", ValueAdjust);
    TimeLapse = r.Int("TimeLapse", TimeLapse);
    KeyFramesEvery = r.Int("KeyFramesEvery", KeyFramesEvery);
    FramesPerSecond = r.Int("FramesPerSecond", FramesPerSecond);
    // With automatic adjustment the slider decides, and the frame rate and delay just read from
    // the file are replaced.
    if (AutoAdjust) {
        const SliderTiming t = SliderToTiming(ValueAdjust);
        FramesPerSecond = t.framesPerSecond;
        TimeLapse = t.timeLapse;
    }
    // A file that never stored a compressor gets today's suggestion.
    CompfccHandler = std::uint32_t(r.Number("CompfccHandler", CompfccHandler));

    const int stateSize = r.Int("CompressorStateSize", 0);
    if (stateSize > 0) {
        auto state = r.Hex("VideoCompressParams");
        // The length must match the stored size, so text that was cut short or damaged leaves the
        // reset value in place.
        if (int(state.size()) == stateSize)
            VideoCompressParams = std::move(state);
    }
    RestrictVideoCodecs = r.Bool("RestrictVideoCodecs", RestrictVideoCodecs);
    // Only a file without the section is a new configuration; a stored
    // setup from before the choice existed stays AVI.
    const auto format = ini.Value(kSection, QStringLiteral("FileFormat"));
    // A stored MP4 is kept only if this machine can still write one; any other text means AVI.
    // With neither the key nor the section, the suggestion from Reset stands.
    if (format)
        FileFormat = format->trimmed().compare(QLatin1String("MP4"), Qt::CaseInsensitive) == 0 &&
                             SuggestedFileFormat() == RecordingFileFormat::Mp4
                         ? RecordingFileFormat::Mp4
                         : RecordingFileFormat::Avi;
    else if (ini.HasSection(kSection))
        FileFormat = RecordingFileFormat::Avi;
    // Missing or unknown: the microphone, as before the choice existed.
    const int source = r.Int("SoundSource", int(SoundSource));
    // Only the two listed numbers are cast, so an unknown value from the file cannot become an
    // AudioSource.
    SoundSource = source == int(AudioSource::ComputerSound) || source == int(AudioSource::Both)
                      ? AudioSource(source)
                      : AudioSource::Microphone;
    return true;
}

bool CaptureSettings::Save(const QString& iniPath) const {
    return Save(iniPath, PrimaryDisplaySize());
}

bool CaptureSettings::Save(const QString& iniPath, QSize display) const {
    CSettingsIni ini;
    // The existing contents are loaded first, and only keys of the recorder's section are changed
    // on top of them.
    ini.Load(iniPath); // a missing file starts empty
    auto put = [&](const char* key, const QString& value) {
        ini.SetValue(kSection, QLatin1String(key), value);
    };
    auto num = [&](const char* key, long long value) { put(key, QString::number(value)); };
    num("RecordAudio", RecordAudio);
    num("AudioDeviceID", AudioDeviceID);
    num("WaveInSelected", WaveInSelected);
    num("AudioBitsPerSample", AudioBitsPerSample);
    num("AudioNumChannels", AudioNumChannels);
    num("AudioSamplesPerSeconds", AudioSamplesPerSeconds);
    num("AudioCompression", AudioCompression);
    // Written even when it is 0, because Load treats a missing size as a request for a new
    // suggestion. With 0 it does not look at WaveFormatEx, so an older value left there does no
    // harm.
    num("SizeWaveFormatEx", (long long)CompressedFormat.size());
    if (!CompressedFormat.empty())
        put("WaveFormatEx", Hex(CompressedFormat));
    num("SoundSource", int(SoundSource));
    num("InterleaveFrames", InterleaveFrames);
    num("InterleaveFactor", InterleaveFactor);
    num("InterleaveUnit", InterleaveUnit);
    // A rectangle covering the whole screen is stored by leaving its keys out, so the next Load
    // takes the display size of that time: saved at 1920 x 1080 and loaded on a 2560 x 1440
    // display, it records 2560 x 1440.
    const bool wholeScreen = CaptureLeft == 0 && CaptureTop == 0 && !FixedLeftTop &&
                             QSize(CaptureWidth, CaptureHeight) == display;
    for (const auto& [key, value] : {std::pair{"CaptureLeft", CaptureLeft},
                                     {"CaptureTop", CaptureTop},
                                     {"CaptureWidth", CaptureWidth},
                                     {"CaptureHeight", CaptureHeight}}) {
        // Removing is needed, not just skipping, since an earlier save may have left a smaller
        // rectangle in the file.
        if (wholeScreen)
            ini.RemoveValue(kSection, QLatin1String(key));
        else
            num(key, value);
    }
    num("FixedLeftTop", FixedLeftTop);
    num("CompQuality", CompQuality);
    num("AutoAdjust", AutoAdjust);
    num("ValueAdjust", ValueAdjust);
    num("TimeLapse", TimeLapse);
    num("KeyFramesEvery", KeyFramesEvery);
    num("FramesPerSecond", FramesPerSecond);
    num("CompfccHandler", Compressor());
    // A size of 0 makes Load ignore any VideoCompressParams text still in the file.
    num("CompressorStateSize", (long long)VideoCompressParams.size());
    num("RestrictVideoCodecs", RestrictVideoCodecs);
    if (!VideoCompressParams.empty())
        put("VideoCompressParams", Hex(VideoCompressParams));
    put("FileFormat",
        FileFormat == RecordingFileFormat::Mp4 ? QStringLiteral("MP4") : QStringLiteral("AVI"));
    // The settings stay in use for the next recordings either way.
    if (!ini.Save(iniPath))
        qCWarning(lcRecorder).noquote().nospace()
            << "saving the recorder's settings to " << iniPath << ": the system refused it";
    return true;
}
