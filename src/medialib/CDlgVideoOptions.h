/*
 * Holds the user's edits in the widgets and copies them into its own settings only when accept()
 * finds the numbers in range. After a cancel, Settings() still returns what the constructor was
 * given.
 */
#pragma once
// "Video Options": file format, compressor, quality, frame rate and key frames.
#include "medialib/CaptureSettings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class CDlgVideoOptions : public QDialog {
    Q_OBJECT
  public:
    explicit CDlgVideoOptions(const CaptureSettings& settings, QWidget* parent = nullptr);
    const CaptureSettings& Settings() const { return m_settings; }

    // Overridden to check the fields first; the base version, which closes the dialog, runs only
    // if they pass.
    void accept() override;

  private slots:
    void OnSelectCompressor(int index);
    // Calls OnSelectCompressor itself to refresh the quality slider and the note.
    void OnSelectFileFormat(int index);
    void OnFrameRateSlider(int value);

  private:
    CaptureSettings m_settings;
    QComboBox* m_pFileFormat = nullptr;
    QComboBox* m_pCompressors = nullptr;
    QPushButton* m_pAbout = nullptr;
    QPushButton* m_pConfigure = nullptr;
    QSlider* m_pQuality = nullptr;
    QLabel* m_pQualityValue = nullptr;
    QLabel* m_pIgnored = nullptr; // which settings the chosen compressor does not use
    QSlider* m_pFrameRate = nullptr;
    QLineEdit* m_pFramesPerSecond = nullptr;
    QLineEdit* m_pKeyFrames = nullptr;
    QLineEdit* m_pTimeLapse = nullptr;
};
