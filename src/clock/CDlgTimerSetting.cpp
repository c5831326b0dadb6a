/*
 * Builds the countdown dialog: two spin boxes above OK and Cancel, with a plain integer copy of
 * each value beside them. SetValues writes both boxes and copies, while typing changes only the
 * boxes. The boxes reach the copies in accept alone, so after Cancel the getters still return what
 * was set before.
 */
#include "clock/CDlgTimerSetting.h"

#include "clock/ClockIds.h"
#include "platform/StringTable.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

namespace pavix::clock {
namespace {

QSpinBox* MakeField(QWidget* parent, int value) {
    auto* spin = new QSpinBox(parent);
    // The range also makes the editor refuse anything typed outside 0-59.
    spin->setRange(0, 59);
    spin->setValue(value);
    return spin;
}

} // namespace

CDlgTimerSetting::CDlgTimerSetting(QWidget* parent)
    : QDialog(parent), m_pMinutes(MakeField(this, m_nMinutes)),
      m_pSeconds(MakeField(this, m_nSeconds)) {
    // The type texts run clock, counter, timer, so an offset of 2 picks the timer's text as the
    // title.
    setWindowTitle(LoadString(IDS_TYPE_FIRST + TYPE_TIMER));
    m_pMinutes->setObjectName(QStringLiteral("minutes"));
    m_pSeconds->setObjectName(QStringLiteral("seconds"));
    auto* form = new QFormLayout(this);
    form->addRow(tr("Minutes:"), m_pMinutes);
    form->addRow(tr("Seconds:"), m_pSeconds);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgTimerSetting::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgTimerSetting::reject);
    form->addRow(buttons);
    // With the minutes selected, the first digit typed replaces the preset instead of adding to
    // it.
    m_pMinutes->setFocus();
    m_pMinutes->selectAll();
}

void CDlgTimerSetting::SetValues(int minutes, int seconds) {
    m_nMinutes = minutes;
    m_nSeconds = seconds;
    m_pMinutes->setValue(minutes);
    m_pSeconds->setValue(seconds);
}

void CDlgTimerSetting::accept() {
    // Commit text still being typed before the values are read.
    m_pMinutes->interpretText();
    m_pSeconds->interpretText();
    m_nMinutes = m_pMinutes->value();
    m_nSeconds = m_pSeconds->value();
    QDialog::accept();
}

} // namespace pavix::clock
