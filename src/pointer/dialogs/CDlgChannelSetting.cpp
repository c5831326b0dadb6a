/*
 * Turns the stored channel byte into a number when the dialog opens, and the typed text back into
 * one on OK. The spin box and accept() share one range check, ParseChannel, so text the box leaves
 * standing as unfinished is the same text accept() refuses. The accepted number is written after
 * that check has passed, so cancelling keeps the channel the dialog opened with.
 */
#include "pointer/dialogs/CDlgChannelSetting.h"

#include "platform/MessageBox.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace pavix {
namespace {

// Writes channel only on success, so callers may pass an uninitialised int and must not read it
// after false. " 7 " gives 7; "", "7a" and "19" fail.
bool ParseChannel(const QString& text, int& channel) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < CDlgChannelSetting::kMinChannel || value > CDlgChannelSetting::kMaxChannel)
        return false;
    channel = value;
    return true;
}

// Lets any text be typed, as a plain edit box does, and leaves it standing
// when it is out of range, so OK can say what is wrong instead of quietly
// putting the old number back.
class ChannelSpinBox final : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;

  protected:
    // Answers Intermediate rather than Invalid, because Invalid would make the edit refuse the
    // keystroke.
    QValidator::State validate(QString& text, int&) const override {
        int channel;
        return ParseChannel(text, channel) ? QValidator::Acceptable : QValidator::Intermediate;
    }
    void fixup(QString&) const override {}

    void focusOutEvent(QFocusEvent* event) override {
        // The base class interprets the text on focus loss, which would replace bad text with the
        // previous value. Bad text therefore goes round it: the line edit and QWidget still get
        // the event.
        if (TextIsChannel()) {
            QSpinBox::focusOutEvent(event);
            return;
        }
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusOutEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Enter would make the base class interpret the text too, and accept() would then read the
        // restored number instead of the bad one.
        if (enter && !TextIsChannel()) {
            event->ignore(); // on to the dialog's default button
            return;
        }
        QSpinBox::keyPressEvent(event);
    }

  private:
    bool TextIsChannel() const {
        int channel;
        return ParseChannel(text(), channel);
    }
};

} // namespace

CDlgChannelSetting::CDlgChannelSetting(std::uint8_t storedByte, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Channel Setting"));
    setFont(QFont(QStringLiteral("Arial"), 9));

    // Byte 12 shows channel 7. Byte 5 gives 0 and byte 24 gives 19, both outside the range, so
    // m_nChannel keeps its default of 1.
    const int stored = int(storedByte) - kStoredOffset;
    if (stored >= kMinChannel && stored <= kMaxChannel)
        m_nChannel = stored;

    auto* label = new QLabel(QStringLiteral("Channel:"), this);
    m_pSpin = new ChannelSpinBox(this);
    m_pSpin->setRange(kMinChannel, kMaxChannel);
    m_pSpin->setValue(m_nChannel);
    m_pSpin->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    label->setBuddy(m_pSpin);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgChannelSetting::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_pSpin, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    m_pSpin->setFocus();
    m_pSpin->selectAll();

    // Wide enough that the window manager shows the whole caption beside its buttons.
    setMinimumWidth(std::max(layout->minimumSize().width(), CaptionRoom(windowTitle())));
}

int CDlgChannelSetting::CaptionRoom(const QString& caption) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true); // most window managers draw captions bold
    return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarDecorations;
}

QString CDlgChannelSetting::RangePrompt() {
    return QStringLiteral("Please enter an integer between %1 and %2.")
        .arg(kMinChannel)
        .arg(kMaxChannel);
}

void CDlgChannelSetting::accept() {
    // Until the prompt's callback clears the flag, another OK does nothing, so prompts do not pile
    // up.
    if (m_bPromptOpen)
        return;
    int channel;
    if (!ParseChannel(m_pSpin->text(), channel)) {
        m_bPromptOpen = true;
        // Becomes null if the dialog is deleted before the prompt is answered, so the callback
        // never touches a dead dialog.
        QPointer<CDlgChannelSetting> self(this);
        ShowMessageBox(this, RangePrompt(), LoadString(IDS_APP_TITLE), MB_ICONEXCLAMATION,
                       [self](int) {
                           if (!self)
                               return;
                           self->m_bPromptOpen = false;
                           self->m_pSpin->setFocus();
                           self->m_pSpin->selectAll();
                       });
        return;
    }
    // Set before QDialog::accept(), whose signals may lead a handler to read Channel() or
    // ChannelByte().
    m_nChannel = channel;
    QDialog::accept();
}

} // namespace pavix
