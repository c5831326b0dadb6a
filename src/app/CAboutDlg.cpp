/*
 * Builds the About dialog entirely in its constructor: icon, text and link beside the OK button,
 * with the logo below. The widgets belong to the dialog through their parent, and OK simply
 * accepts it.
 */
#include "app/CAboutDlg.h"

#include "app/AppResources.h"
#include "app/ShellPictures.h"
#include "platform/StringTable.h"
#include "widgets/CLinkLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef PAVIX_VERSION
// Used when the build sets no version. A definition from the build must be a quoted string too,
// because QStringLiteral takes only a literal.
#define PAVIX_VERSION "0"
#endif

namespace pavix {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Orlanto HB4 Wireless Tablet"));
    const QIcon icon = LoadIconResource(kAppIconId);
    setWindowIcon(icon);

    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(QSize(32, 32)));
    iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_pProduct = new QLabel(QStringLiteral("Orlanto HB4 Wireless Tablet V1.4\nPavix ") +
                                QStringLiteral(PAVIX_VERSION),
                            this);
    // Plain text keeps the line break in the product line and stops Qt from reading the text as
    // markup.
    m_pProduct->setTextFormat(Qt::PlainText);

    m_pLink = new CLinkLabel(QStringLiteral("Orlanto on the web"), this);
    m_pLink->setObjectName(QString::number(kLinkId));
    m_pLink->SetAddress(LoadString(IDS_MAKER_ADDRESS));

    auto* logo = new QLabel(this);
    // The logo is asked for at a whole scale of at least 1, so a ratio of 1.5 loads it for 2. A
    // null picture leaves the label empty.
    const QImage picture = LoadShellPicture(IDB_ABOUT_LOGO, qMax(1, qRound(devicePixelRatioF())));
    if (!picture.isNull())
        logo->setPixmap(QPixmap::fromImage(picture));

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(m_pProduct);
    text->addWidget(m_pLink, 0, Qt::AlignLeft);
    text->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    top->addWidget(m_pOk, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(logo, 0, Qt::AlignLeft);
    // The dialog takes the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace pavix
