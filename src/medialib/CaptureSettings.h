#pragma once
// The recorder's settings record: sound, capture area, compressor, timing and
// interleaving; its defaults and its "CaptureSettings" section in an INI file.
#include "medialib/AudioInput.h"
#include "medialib/WaveFormat.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Four-character code as its 32-bit little-endian value ("MSVC" = 1129730893).
constexpr std::uint32_t MakeFourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}
constexpr std::uint32_t kFourCC_MSVC = MakeFourCC("MSVC");
constexpr std::uint32_t kFourCC_H264 = MakeFourCC("H264");

// The container of the final recording: AVI with the chosen compressor and
// the sound merged in at the end, or fragmented MP4 (H.264 + AAC) written
// with its sound as it goes.
enum class RecordingFileFormat { Avi, Mp4 };

// Largest compressed format record we build (MS ADPCM with its seven
// coefficient pairs).
constexpr int kMaxCompressedFormatSize = 18 + 32;

struct CaptureSettings {
    // Field names are the keys of the settings file.
    bool RecordAudio = false;
    int AudioDeviceID = -1;
    int WaveInSelected = 0x10;
    int AudioNumChannels = 1;
    int AudioBitsPerSample = 8;
    int AudioSamplesPerSeconds = 22050;
    bool AudioCompression = false;
    VELORA_WAVEFORMAT_ALIGN WaveFormatEx RecordingFormat; // built from the three fields above
    WaveFormatBlock CompressedFormat; // WaveFormatEx / SizeWaveFormatEx; empty: none
    int InterleaveUnit = 0;           // 0 milliseconds, 1 frames
    int InterleaveFactor = 100;
    bool InterleaveFrames = true;
    int CaptureLeft = 0;
    int CaptureTop = 0;
    int CaptureWidth = 320;
    int CaptureHeight = 240;
    bool FixedLeftTop = false;
    int CompQuality = 7000; // 0..10000
    bool AutoAdjust = true;
    int ValueAdjust = 1; // frame-rate slider, 1..56 in the dialog
    int TimeLapse = 5;   // ms per frame slot
    int KeyFramesEvery = 200;
    int FramesPerSecond = 200;
    std::uint32_t CompfccHandler = 0;              // 0: none, taken as "MSVC"; Reset suggests one
    std::vector<std::uint8_t> VideoCompressParams; // CompressorStateSize; empty: none
    bool RestrictVideoCodecs = false;
    // Stored as "FileFormat" ("MP4" or "AVI"); a section from before the key
    // existed keeps recording AVI.
    RecordingFileFormat FileFormat = RecordingFileFormat::Avi;
    // The microphone, the computer's sound or both; stored as 0, 1, 2.
    AudioSource SoundSource = AudioSource::Microphone;

    // Values after construction: the primary display's size as capture area,
    // the format chosen by the default device, the suggested compressed format.
    void Reset();
    void Reset(QSize primaryDisplay);

    // Reads the section; false (and the reset values) when the file is missing.
    // Callers hold the recorder lock and check state and dialog-open first.
    bool Load(const QString& iniPath);
    bool Load(const QString& iniPath, QSize primaryDisplay);
    // Writes every key in the file's fixed order; other lines stay. True
    // (a file that cannot be written is told in the log). A capture area
    // that is the whole display is left out (an older one removed), so that
    // it follows the display when that changes.
    bool Save(const QString& iniPath) const;
    bool Save(const QString& iniPath, QSize primaryDisplay) const;

    // Channels, bits and rate from the device's first supported format.
    void ChooseFormatByDevice();
    // RecordingFormat from channels, bits and rate (PCM).
    void BuildRecordingFormat();
    // CompressedFormat from the encoders FFmpeg has: MP3 for stereo, at most
    // 16-bit, 22050 Hz; else ADPCM, else PCM; AudioCompression 0 when none.
    void SuggestCompressedFormat();

    // The compressor in use: "MSVC" when none is set.
    std::uint32_t Compressor() const { return CompfccHandler ? CompfccHandler : kFourCC_MSVC; }
    // The compressor a recording uses: H.264 for MP4, else the chosen one.
    std::uint32_t RecordingCompressor() const {
        return FileFormat == RecordingFileFormat::Mp4 ? kFourCC_H264 : Compressor();
    }
};

// Frame-rate slider value -> frames per second and time lapse (ms).
struct SliderTiming {
    int framesPerSecond;
    int timeLapse;
};
SliderTiming SliderToTiming(int value);

// What a new configuration records into: MP4 where this FFmpeg can write
// H.264 and AAC, else AVI.
RecordingFileFormat SuggestedFileFormat();

// The format FFmpeg can encode with `tag` for the PCM `source` (18 bytes plus
// extra), or nothing when it has no such encoder.
std::optional<WaveFormatBlock> SuggestAudioFormat(std::uint16_t tag, const WaveFormatEx& source);
// Name of a compressed format ("MPEG Layer-3", "Microsoft ADPCM", "PCM").
QString AudioFormatTagName(std::uint16_t tag);
// "22050 Hz, 16 Bit, Stereo      88200 Bytes/sec", or "None Available".
QString DescribeAudioFormat(const WaveFormatBlock& block);

// The primary display's size (Qt's primary screen, else the X server's
// default screen, else 320 x 240).
QSize PrimaryDisplaySize();
