/*
 * Lists the audio formats that SuggestAudioFormat offers for a source and gives back the picked
 * one. The constructor fills m_pList and m_offers in step, so TakeChoice can use the current row
 * as an index to set m_chosen.
 */
#include "medialib/CDlgAudioFormatChooser.h"

#include "medialib/CaptureSettings.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

CDlgAudioFormatChooser::CDlgAudioFormatChooser(const WaveFormatEx& source,
                                               const WaveFormatBlock& current, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Audio Compression Format"));
    m_pList = new QListWidget;
    const WaveFormatEx now = FormatHeader(current);
    for (const std::uint16_t tag : {WAVE_FORMAT_MPEGLAYER3, WAVE_FORMAT_ADPCM, WAVE_FORMAT_PCM}) {
        const auto offer = SuggestAudioFormat(tag, source);
        // Skipped in both lists, so rows and offers stay aligned: without an ADPCM offer, PCM
        // moves up one place in each.
        if (!offer)
            continue;
        m_pList->addItem(AudioFormatTagName(tag) + QStringLiteral(": ") +
                         DescribeAudioFormat(*offer));
        // Only the tag is compared, so the current format is preselected even if its other values
        // differ from the offer's.
        if (tag == now.wFormatTag)
            m_pList->setCurrentRow(m_pList->count() - 1);
        m_offers.push_back(*offer);
    }
    if (m_pList->currentRow() < 0 && m_pList->count() > 0)
        m_pList->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

// Looks only at the list, not at whether the dialog was accepted.
int CDlgAudioFormatChooser::TakeChoice() {
    if (m_offers.empty())
        return kNotPossible;
    if (m_pList->currentRow() < 0)
        return kCancelled;
    m_chosen = m_offers[std::size_t(m_pList->currentRow())];
    return kChosen;
}
