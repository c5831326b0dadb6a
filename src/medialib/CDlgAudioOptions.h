/*
 * Edits its own copy of the settings and writes each choice there at once. Cancelling does not
 * roll the copy back, so a caller should take Settings() only after acceptance.
 */
#pragma once
// "Audio Options": what is recorded (microphone, computer sound, both),
// device, PCM format, compressed format, volume.
#include "medialib/CaptureSettings.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

class CDlgAudioOptions : public QDialog {
    Q_OBJECT
  public:
    explicit CDlgAudioOptions(const CaptureSettings& settings, QWidget* parent = nullptr);
    // Refers to the dialog's member, so it must not be used after the dialog is gone.
    const CaptureSettings& Settings() const { return m_settings; }

  private slots:
    void OnSelectSource(int index);
    void OnSelectDevice(int index);
    void OnSelectFormat(int index);
    void OnVolume();
    void OnChooseCompressedFormat();

  private:
    // May also change the recording format, when the device lacks the stored one.
    void FillFormats();
    void ShowCompressedFormat();

    CaptureSettings m_settings;
    QComboBox* m_pSources = nullptr;
    QComboBox* m_pDevices = nullptr;
    QComboBox* m_pFormats = nullptr;
    QLineEdit* m_pFormatName = nullptr;
    QLineEdit* m_pFormatLine = nullptr;
};
