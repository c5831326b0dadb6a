#pragma once
// "Audio Compression Format": the compressed formats FFmpeg can make from the
// recording format.
#include "medialib/WaveFormat.h"

#include <QDialog>
#include <vector>

class QListWidget;

class CDlgAudioFormatChooser : public QDialog {
    Q_OBJECT
  public:
    enum : int { kChosen = 0, kCancelled = -1, kNotPossible = 512 };

    CDlgAudioFormatChooser(const WaveFormatEx& source, const WaveFormatBlock& current,
                           QWidget* parent = nullptr);
    // After the dialog was accepted: takes the selected format as Chosen();
    // kChosen, kCancelled (nothing selected), or kNotPossible when there was
    // nothing to offer.
    int TakeChoice();
    const WaveFormatBlock& Chosen() const { return m_chosen; }
    int OfferCount() const { return int(m_offers.size()); }

  private:
    std::vector<WaveFormatBlock> m_offers;
    WaveFormatBlock m_chosen;
    QListWidget* m_pList = nullptr;
};
