/*
 * Lets the user pick sound source, input device, PCM format and compressed format on a private
 * copy of the settings. Each choice is written into that copy as soon as it is made, so OK only
 * has to close the dialog. The choices form a chain: a device decides which PCM formats are
 * listed, a PCM format rebuilds the recording format and brings a new suggestion for the
 * compressed one, and the two read-only fields are then redrawn from the copy.
 */
#include "medialib/CDlgAudioOptions.h"

#include "medialib/AudioInput.h"
#include "medialib/CDlgAudioFormatChooser.h"
#include "medialib/NoteBox.h"
#include "medialib/SoundSettingsProgram.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A machine with no capture device but ALSA's discarding "null" has nothing
// to record from.
bool HasWaveInDevice() {
    // The list is walked only when HasAudioInput says no. A single entry other than "null" is then
    // enough; an empty list counts as no device.
    if (HasAudioInput())
        return true;
    for (const AudioInputDevice& d : ListAudioInputs())
        if (d.pcmName != "null")
            return true;
    return false;
}

} // namespace

CDlgAudioOptions::CDlgAudioOptions(const CaptureSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("Audio Options"));
    m_pSources = new QComboBox;
    m_pSources->setObjectName(QStringLiteral("sources"));
    m_pSources->addItem(QStringLiteral("Microphone"), int(AudioSource::Microphone));
    m_pSources->addItem(QStringLiteral("Computer sound"), int(AudioSource::ComputerSound));
    m_pSources->addItem(QStringLiteral("Microphone and computer sound"), int(AudioSource::Both));
    m_pSources->setCurrentIndex(m_pSources->findData(int(m_settings.SoundSource)));
    m_pDevices = new QComboBox;
    // Each row carries the value kept in AudioDeviceID: -1 for the default, otherwise the position
    // in the device list. Device 2 therefore sits on row 3.
    m_pDevices->addItem(QStringLiteral("Default input device"), -1);
    const auto devices = ListAudioInputs(15);
    for (int i = 0; i < int(devices.size()); ++i)
        m_pDevices->addItem(devices[std::size_t(i)].description, i);
    // findData gives -1 for an id that has no row, for example 4 when three devices are listed;
    // row 0 is shown then.
    const int stored = m_pDevices->findData(m_settings.AudioDeviceID);
    m_pDevices->setCurrentIndex(stored >= 0 ? stored : 0);

    m_pFormats = new QComboBox;
    m_pFormatName = new QLineEdit;
    m_pFormatName->setReadOnly(true);
    m_pFormatLine = new QLineEdit;
    m_pFormatLine->setReadOnly(true);
    m_pDevices->setObjectName(QStringLiteral("devices"));
    m_pFormats->setObjectName(QStringLiteral("formats"));
    m_pFormatName->setObjectName(QStringLiteral("formatName"));
    m_pFormatLine->setObjectName(QStringLiteral("formatLine"));
    auto* volume = new QPushButton(QStringLiteral("Volume"));
    auto* choose = new QPushButton(QStringLiteral("Choose  Compressed Format"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Record"), m_pSources);
    form->addRow(QStringLiteral("Input device"), m_pDevices);
    form->addRow(QStringLiteral("Recording format"), m_pFormats);
    form->addRow(QStringLiteral("Compressed format"), m_pFormatName);
    form->addRow(QString(), m_pFormatLine);
    auto* row = new QHBoxLayout;
    row->addWidget(choose);
    row->addWidget(volume);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(row);
    layout->addWidget(buttons);

    // The slots are connected only after this first fill, so it sets off none of them.
    // ShowCompressedFormat is called separately because FillFormats leaves the text alone when the
    // stored format is still available, and OnSelectSource is called by hand to enable or disable
    // the device box.
    FillFormats();
    ShowCompressedFormat();
    OnSelectSource(m_pSources->currentIndex());
    connect(m_pSources, &QComboBox::currentIndexChanged, this, &CDlgAudioOptions::OnSelectSource);
    connect(m_pDevices, &QComboBox::currentIndexChanged, this, &CDlgAudioOptions::OnSelectDevice);
    // activated comes only from the user, unlike currentIndexChanged. With the latter, the
    // clearing and refilling in FillFormats would run OnSelectFormat and replace a compressed
    // format the user had chosen.
    connect(m_pFormats, &QComboBox::activated, this, &CDlgAudioOptions::OnSelectFormat);
    connect(volume, &QPushButton::clicked, this, &CDlgAudioOptions::OnVolume);
    connect(choose, &QPushButton::clicked, this, &CDlgAudioOptions::OnChooseCompressedFormat);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Lists the formats whose capability bit is set in the device's mask, in the order of
// AudioFormatOrder, with the bit itself as the row's data. A stored format that is still listed is
// merely selected, which leaves the compressed format as it was. With no row at all the settings
// keep their old format.
void CDlgAudioOptions::FillFormats() {
    m_pFormats->clear();
    const unsigned caps = AudioFormatCaps(m_settings.AudioDeviceID);
    for (const AudioFormatChoice& f : AudioFormatOrder())
        if (caps & f.capability)
            m_pFormats->addItem(AudioFormatName(f), f.capability);
    const int stored = m_pFormats->findData(m_settings.WaveInSelected);
    if (stored >= 0)
        m_pFormats->setCurrentIndex(stored);
    else if (m_pFormats->count() > 0)
        OnSelectFormat(0); // the device cannot take the old format
}

void CDlgAudioOptions::OnSelectSource(int index) {
    m_settings.SoundSource = AudioSource(m_pSources->itemData(index).toInt());
    // The computer's sound alone comes from the sound server, not a device.
    m_pDevices->setEnabled(m_settings.SoundSource != AudioSource::ComputerSound);
}

// The id has to be stored first, since FillFormats reads the device from m_settings.
void CDlgAudioOptions::OnSelectDevice(int index) {
    m_settings.AudioDeviceID = m_pDevices->itemData(index).toInt();
    FillFormats();
}

// Finds the table entry by the row's capability bit and copies its values into the settings; a bit
// that matches no entry changes nothing.
void CDlgAudioOptions::OnSelectFormat(int index) {
    const unsigned bit = m_pFormats->itemData(index).toUInt();
    for (const AudioFormatChoice& f : AudioFormatOrder()) {
        if (f.capability != bit)
            continue;
        // Needed for the call from FillFormats, where no user has selected the row.
        m_pFormats->setCurrentIndex(index);
        m_settings.WaveInSelected = int(f.capability);
        m_settings.AudioNumChannels = f.channels;
        m_settings.AudioBitsPerSample = f.bitsPerSample;
        m_settings.AudioSamplesPerSeconds = f.samplesPerSec;
        // BuildRecordingFormat gets no arguments, so the fields above must be set before it. The
        // suggestion follows, and the text is refreshed last to show it.
        m_settings.BuildRecordingFormat();
        m_settings.SuggestCompressedFormat();
        ShowCompressedFormat();
        return;
    }
}

// The device check runs at each click, so a microphone plugged in while the dialog is open is
// taken into account.
void CDlgAudioOptions::OnVolume() {
    if (!HasWaveInDevice()) {
        NoteBox(QStringLiteral("Unable to detect audio input device. You need a sound card with "
                               "microphone input."));
        return;
    }
    OpenSoundSettings();
}

// The chooser gets the recording format as the source to convert from and the current compressed
// format. It lives on the heap because it stays open after this method returns.
void CDlgAudioOptions::OnChooseCompressedFormat() {
    auto* chooser =
        new CDlgAudioFormatChooser(m_settings.RecordingFormat, m_settings.CompressedFormat, this);
    // A chooser with no offers is never opened, so it would never close and delete itself; it is
    // deleted here. The message shows kNotPossible as 512.
    if (chooser->OfferCount() == 0) {
        delete chooser;
        NoteBox(QStringLiteral("FormatChoose() failed with error = %1!")
                    .arg(unsigned(CDlgAudioFormatChooser::kNotPossible)));
        return;
    }
    // Frees the chooser after either button. As a child of this dialog it also goes if the dialog
    // is destroyed first.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Finished from its signal: nothing here waits for the user.
    connect(chooser, &QDialog::accepted, this, [this, chooser] {
        if (chooser->TakeChoice() != CDlgAudioFormatChooser::kChosen)
            return;
        // The block is first made kMaxCompressedFormatSize zero bytes long and the chosen format
        // is copied to its front, so nothing of a longer earlier format remains behind a shorter
        // one. The chosen format must not be longer than that size.
        m_settings.CompressedFormat.assign(kMaxCompressedFormatSize, 0);
        const WaveFormatBlock& chosen = chooser->Chosen();
        std::copy(chosen.begin(), chosen.end(), m_settings.CompressedFormat.begin());
        // Picking a format also switches compression on.
        m_settings.AudioCompression = true;
        ShowCompressedFormat();
    });
    chooser->open();
}

// An empty block and a format tag of 0 both count as no format. FormatHeader is called before the
// test for empty, so it must accept an empty block.
void CDlgAudioOptions::ShowCompressedFormat() {
    const WaveFormatEx h = FormatHeader(m_settings.CompressedFormat);
    if (m_settings.CompressedFormat.empty() || h.wFormatTag == 0) {
        m_pFormatName->setText(QStringLiteral("None Available"));
        m_pFormatLine->setText(QStringLiteral("None Available"));
        return;
    }
    m_pFormatName->setText(AudioFormatTagName(h.wFormatTag));
    m_pFormatLine->setText(DescribeAudioFormat(m_settings.CompressedFormat));
}
