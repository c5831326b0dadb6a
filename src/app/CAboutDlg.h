#pragma once
// The tray menu's "About ..." dialog: product line, program version and a
// link to the maker's web site.
#include <QDialog>

class QLabel;
class QPushButton;

namespace pavix {

class CLinkLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kLinkId = 1064;

    explicit CAboutDlg(QWidget* parent = nullptr);

    CLinkLabel* Link() const { return m_pLink; }
    QLabel* ProductLine() const { return m_pProduct; }
    QPushButton* OkButton() const { return m_pOk; }

  private:
    CLinkLabel* m_pLink = nullptr;
    QLabel* m_pProduct = nullptr;
    QPushButton* m_pOk = nullptr;
};

} // namespace pavix
