#pragma once
// The radio channel picker: channels 1 to 18, stored as channel + 5. Open it
// with open(); after accept() ChannelByte() is the byte to store and send.
#include <QDialog>

#include <cstdint>

class QSpinBox;

namespace pavix {

class CDlgChannelSetting : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kMinChannel = 1;
    static constexpr int kMaxChannel = 18;
    static constexpr int kStoredOffset = 5;

    // storedByte: the configuration's channel byte (6..23; anything else shows channel 1).
    explicit CDlgChannelSetting(std::uint8_t storedByte, QWidget* parent = nullptr);

    int Channel() const { return m_nChannel; }
    std::uint8_t ChannelByte() const {
        return static_cast<std::uint8_t>(m_nChannel + kStoredOffset);
    }

    // The edit with its up-down arrows.
    QSpinBox* ChannelEdit() const { return m_pSpin; }
    static QString RangePrompt();

    // The width a window needs for its whole caption: the caption in a title
    // font and the window manager's icon, buttons and margins beside it.
    static int CaptionRoom(const QString& caption);
    // What a window manager's title bar takes besides the text (openbox left
    // 90 of 200 pixels to the text).
    static constexpr int kTitleBarDecorations = 128;

  public slots:
    // Takes the typed channel only when it is 1..18; otherwise says so and stays open.
    void accept() override;

  private:
    QSpinBox* m_pSpin = nullptr;
    int m_nChannel = kMinChannel;
    bool m_bPromptOpen = false;
};

} // namespace pavix
