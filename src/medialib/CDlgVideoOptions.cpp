/*
 * Shows the video settings in widgets and leaves the copy in m_settings untouched until OK, when
 * accept() checks the typed numbers and writes everything together. The file format decides
 * whether the compressor can be chosen, and the compressor decides whether the quality slider is
 * usable and which note appears. With automatic timing the frame rate slider fills the three
 * number fields, which accept() then reads just as if they had been typed.
 */
#include "medialib/CDlgVideoOptions.h"

#include "medialib/NoteBox.h"
#include "medialib/VideoCompressor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The code must have four characters, padded with a space where shorter, as in "DIB ", because
// FourCC reads exactly four.
struct Offered {
    const char* fourcc;
    const char* name;
};
// The compressors FFmpeg carries out for us, in the order they are offered.
const Offered kOffered[] = {
    {"MSVC", "Microsoft Video 1"},
    {"CVID", "Cinepak Codec by Radius"},
    {"XVID", "Xvid MPEG-4 Codec"},
    {"FMP4", "FFmpeg MPEG-4"},
    {"MJPG", "Motion JPEG"},
    {"H264", "H.264 (x264)"},
    {"ZMBV", "Zip Motion Blocks Video"},
    {"ULRG", "Ut Video (lossless RGB)"},
    {"DIB ", "Full Frames (Uncompressed)"},
};

// Packs the first character into the lowest byte: "H264" becomes 0x34363248. The casts to uint8_t
// keep a character above 127 from being sign-extended over the other bytes.
std::uint32_t FourCC(const char* s) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// True for the codes that stay on offer when RestrictVideoCodecs is set, not for those it removes.
bool Restricted(std::uint32_t fourcc) {
    for (const char* code : {"MSVC", "MRLE", "CVID", "DIVX"})
        if (fourcc == FourCC(code))
            return true;
    return false;
}

// Raises the letters a to z byte by byte and leaves digits and spaces alone: "xvid", 0x64697678,
// becomes "XVID", 0x44495658.
std::uint32_t Upper(std::uint32_t fourcc) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        char c = char(fourcc >> (8 * i));
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        out |= std::uint32_t(std::uint8_t(c)) << (8 * i);
    }
    return out;
}

// The validator's range is wider than what accept() allows, so an unsuitable number can be typed
// and is answered by a message there. The validator belongs to the field and is deleted with it.
QLineEdit* NumberField(int value) {
    auto* edit = new QLineEdit(QString::number(value));
    edit->setValidator(new QIntValidator(-99999999, 99999999, edit));
    return edit;
}

} // namespace

CDlgVideoOptions::CDlgVideoOptions(const CaptureSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("Video Options"));
    m_pFileFormat = new QComboBox;
    m_pFileFormat->setObjectName(QStringLiteral("fileFormat"));
    // MP4 gets a row only where it is the suggested format. AVI is added last in either case,
    // which the fallback below relies on.
    if (SuggestedFileFormat() == RecordingFileFormat::Mp4)
        m_pFileFormat->addItem(QStringLiteral("MP4 (H.264 + AAC)"), int(RecordingFileFormat::Mp4));
    m_pFileFormat->addItem(QStringLiteral("AVI"), int(RecordingFileFormat::Avi));
    const int format = m_pFileFormat->findData(int(m_settings.FileFormat));
    // A stored MP4 that is not on offer shows as AVI, and OK then stores AVI.
    m_pFileFormat->setCurrentIndex(format >= 0 ? format : m_pFileFormat->count() - 1);
    m_pCompressors = new QComboBox;
    const int w = m_settings.CaptureWidth;
    const int h = m_settings.CaptureHeight;
    for (const Offered& o : kOffered) {
        if (m_pCompressors->count() >= 30)
            break;
        const std::uint32_t code = FourCC(o.fourcc);
        if (m_settings.RestrictVideoCodecs && !Restricted(code))
            continue;
        // A compressor is listed only if it can be found and accepts the current capture size, so
        // the same settings with another width or height can give another list.
        const VideoCompressor* c = FindVideoCompressor(code);
        if (!c || !CompressorAccepts(*c, w, h))
            continue;
        m_pCompressors->addItem(QString::fromLatin1(o.name), code);
    }
    // The table's codes are in capitals and findData needs an exact match, so a stored "xvid" is
    // raised first. A code that is not listed selects row 0; an empty list stays without a
    // selection.
    const int stored = m_pCompressors->findData(Upper(m_settings.Compressor()));
    m_pCompressors->setCurrentIndex(stored >= 0 ? stored : 0);

    // No FFmpeg encoder brings an about box or a configuration dialog.
    m_pAbout = new QPushButton(QStringLiteral("About"));
    m_pConfigure = new QPushButton(QStringLiteral("Configure"));
    m_pAbout->setEnabled(false);
    m_pConfigure->setEnabled(false);

    m_pQuality = new QSlider(Qt::Horizontal);
    m_pQuality->setRange(1, 100);
    // The setting is a hundred times the slider's value: 7550 shows as 75, and OK writes back
    // 7500. The range is set first because the slider limits the value to it; a stored 50 gives 0
    // and becomes 1.
    m_pQuality->setValue(m_settings.CompQuality / 100);
    m_pQualityValue = new QLabel(QString::number(m_pQuality->value()));

    m_pFrameRate = new QSlider(Qt::Horizontal);
    m_pFrameRate->setRange(1, 56);
    m_pFrameRate->setTickInterval(2);
    m_pFrameRate->setTickPosition(QSlider::TicksBelow);
    m_pFrameRate->setValue(std::clamp(m_settings.ValueAdjust, 1, 56));
    m_pFramesPerSecond = NumberField(m_settings.FramesPerSecond);
    m_pKeyFrames = NumberField(m_settings.KeyFramesEvery);
    m_pTimeLapse = NumberField(m_settings.TimeLapse);
    m_pCompressors->setObjectName(QStringLiteral("compressors"));
    m_pQuality->setObjectName(QStringLiteral("quality"));
    m_pFrameRate->setObjectName(QStringLiteral("frameRate"));
    m_pFramesPerSecond->setObjectName(QStringLiteral("framesPerSecond"));
    m_pKeyFrames->setObjectName(QStringLiteral("keyFrames"));
    m_pTimeLapse->setObjectName(QStringLiteral("timeLapse"));
    // With automatic timing the slider sets all three; otherwise they are typed.
    const bool automatic = m_settings.AutoAdjust;
    m_pFrameRate->setEnabled(automatic);
    for (QLineEdit* e : {m_pFramesPerSecond, m_pKeyFrames, m_pTimeLapse})
        e->setReadOnly(automatic);

    m_pIgnored = new QLabel;
    m_pIgnored->setObjectName(QStringLiteral("ignored"));
    m_pIgnored->setWordWrap(true);

    auto* compressorRow = new QHBoxLayout;
    compressorRow->addWidget(m_pCompressors, 1);
    compressorRow->addWidget(m_pAbout);
    compressorRow->addWidget(m_pConfigure);
    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(m_pQuality, 1);
    qualityRow->addWidget(m_pQualityValue);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("File format"), m_pFileFormat);
    form->addRow(QStringLiteral("Compressor"), compressorRow);
    form->addRow(QStringLiteral("Quality"), qualityRow);
    form->addRow(QStringLiteral("Frame rate"), m_pFrameRate);
    form->addRow(QStringLiteral("Playback rate (frames/second)"), m_pFramesPerSecond);
    form->addRow(QStringLiteral("Key frames every"), m_pKeyFrames);
    form->addRow(QStringLiteral("Time lapse (milliseconds)"), m_pTimeLapse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_pIgnored);
    layout->addWidget(buttons);

    connect(m_pCompressors, &QComboBox::currentIndexChanged, this,
            &CDlgVideoOptions::OnSelectCompressor);
    connect(m_pQuality, &QSlider::valueChanged, m_pQualityValue, qOverload<int>(&QLabel::setNum));
    connect(m_pFrameRate, &QSlider::valueChanged, this, &CDlgVideoOptions::OnFrameRateSlider);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgVideoOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The slider got its value before it was connected, so the fields are filled by hand here.
    // This replaces the stored numbers put in them above.
    if (automatic)
        OnFrameRateSlider(m_pFrameRate->value());
    connect(m_pFileFormat, &QComboBox::currentIndexChanged, this,
            &CDlgVideoOptions::OnSelectFileFormat);
    // Sets the first state of the compressor box, the quality slider and the note, all of which
    // must exist by now.
    OnSelectFileFormat(m_pFileFormat->currentIndex());
}

void CDlgVideoOptions::OnSelectFileFormat(int index) {
    // MP4 always records H.264; the AVI compressor stays stored for AVI.
    const bool mp4 = m_pFileFormat->itemData(index).toInt() == int(RecordingFileFormat::Mp4);
    m_pCompressors->setEnabled(!mp4);
    if (mp4) {
        // Looks up the H.264 row only to show its note; the box keeps its own selection, which
        // accept() stores. If H.264 is not listed, as with restricted codecs, the index is -1 and
        // OnSelectCompressor goes on without a compressor.
        const int h264 = m_pCompressors->findData(kFourCC_H264);
        OnSelectCompressor(h264);
    } else {
        OnSelectCompressor(m_pCompressors->currentIndex());
    }
}

// Also called with a row that is not the selected one, so it must work from index and not from the
// box's current row.
void CDlgVideoOptions::OnSelectCompressor(int index) {
    // Neither button applies to any compressor offered.
    m_pAbout->setEnabled(false);
    m_pConfigure->setEnabled(false);
    // A negative index or an unknown code gives null, and the defaults of IgnoredSettings apply.
    const VideoCompressor* c =
        index >= 0 ? FindVideoCompressor(m_pCompressors->itemData(index).toUInt()) : nullptr;
    const IgnoredSettings ignored = c ? SettingsIgnoredBy(*c) : IgnoredSettings{};
    QStringList unused;
    if (ignored.quality)
        unused << QStringLiteral("quality");
    if (ignored.keyFrames)
        unused << QStringLiteral("key frames");
    // Only the slider is disabled; its value is still stored on OK. An unused key frame setting is
    // named in the note but stays editable.
    m_pQuality->setEnabled(!ignored.quality);
    // With both unused the text reads "This compressor does not use the quality or the key frames
    // settings."
    m_pIgnored->setText(unused.isEmpty()
                            ? QString()
                            : QStringLiteral("This compressor does not use the %1 setting%2.")
                                  .arg(unused.join(QStringLiteral(" or the ")),
                                       unused.size() > 1 ? QStringLiteral("s") : QString()));
    m_pIgnored->setVisible(!unused.isEmpty());
}

// The key frame interval is set to the playback rate, which gives one key frame per second of
// playback: at 20 frames a second, every 20 frames. Only the fields change here, not the settings.
void CDlgVideoOptions::OnFrameRateSlider(int value) {
    const SliderTiming t = SliderToTiming(value);
    m_pFramesPerSecond->setText(QString::number(t.framesPerSecond));
    m_pKeyFrames->setText(QString::number(t.framesPerSecond));
    m_pTimeLapse->setText(QString::number(t.timeLapse));
}

// Each failed check shows its message and returns before anything is written, so the dialog stays
// open with m_settings as it was.
void CDlgVideoOptions::accept() {
    // toInt gives 0 for an empty field or a lone minus sign. An empty time lapse therefore passes
    // as 0, while an empty key frame or rate field is refused below.
    const int lapse = m_pTimeLapse->text().toInt();
    const int keyFrames = m_pKeyFrames->text().toInt();
    const int rate = m_pFramesPerSecond->text().toInt();
    if (lapse < 0) {
        NoteBox(QStringLiteral("Timelapse for each frame cannot be less than 0 milliseconds."));
        return;
    }
    if (lapse > 7200000) {
        NoteBox(QStringLiteral(
            "Timelapse for each frame cannot be more than 7200000 milliseconds (2 hours)."));
        return;
    }
    if (keyFrames < 1 || keyFrames > 200) {
        NoteBox(QStringLiteral("Key frames cannot be set for every %1 frames. Please enter a value "
                               "in the range 1 to 200.")
                    .arg(keyFrames));
        return;
    }
    if (rate < 1 || rate > 200) {
        NoteBox(QStringLiteral("Playback Rate cannot be set to %1 frames per second. Please enter "
                               "a value in the range 1 to 200.")
                    .arg(rate));
        return;
    }
    // With no compressor listed the stored one is kept.
    if (m_pCompressors->currentIndex() >= 0)
        m_settings.CompfccHandler = m_pCompressors->currentData().toUInt();
    m_settings.FileFormat = RecordingFileFormat(m_pFileFormat->currentData().toInt());
    m_settings.CompQuality = m_pQuality->value() * 100;
    m_settings.TimeLapse = lapse;
    m_settings.KeyFramesEvery = keyFrames;
    m_settings.FramesPerSecond = rate;
    // Without automatic timing the slider is disabled and may show a clamped value, so a stored
    // 80, shown as 56, is not overwritten.
    if (m_settings.AutoAdjust)
        m_settings.ValueAdjust = m_pFrameRate->value();
    QDialog::accept();
}
