#include "TabletWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Tablet coordinates the pad area spans.
constexpr int kTabletWidth = 4096;
constexpr int kTabletHeight = 3072;

struct HotKey {
    int number;
    const char* label;
};
// The tablet's keys by number, labelled with what the program does with them.
constexpr HotKey kHotKeys[] = {
    {3, "Up"},        {7, "Down"},         {5, "Left"},       {6, "Right"},  {4, "Enter"},
    {15, "Esc"},      {10, "Page Up"},     {11, "Page Down"}, {9, "Click"},  {8, "Right down"},
    {16, "Right up"}, {17, "Left up"},     {2, "Overlay"},    {13, "Clear"}, {12, "Alt+Tab"},
    {14, "Alt+F4"},   {1, "Show desktop"}, {20, "Key 20"},
};
} // namespace

class PadArea final : public QWidget {
  public:
    explicit PadArea(TabletWindow* owner) : QWidget(owner), m_owner(owner) {
        setMinimumSize(400, 300);
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(40, 44, 52));
        p.setPen(QPen(QColor(200, 200, 200), 2));
        for (int i = 1; i < m_stroke.size(); ++i)
            p.drawLine(m_stroke[i - 1], m_stroke[i]);
        p.setPen(QColor(140, 140, 140));
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignBottom | Qt::AlignLeft,
                   QStringLiteral("drag to write, move to hover"));
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_stroke = {e->position().toPoint()};
        Report(e, true);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        bool down = e->buttons() & Qt::LeftButton;
        if (down)
            m_stroke.push_back(e->position().toPoint());
        Report(e, down);
    }
    void mouseReleaseEvent(QMouseEvent* e) override { Report(e, false); }

  private:
    void Report(QMouseEvent* e, bool down) {
        double fx = std::clamp(e->position().x() / width(), 0.0, 1.0);
        double fy = std::clamp(e->position().y() / height(), 0.0, 1.0);
        m_owner->SendPen(fx, fy, down);
        update();
    }
    TabletWindow* m_owner;
    QList<QPoint> m_stroke;
};

TabletWindow::TabletWindow(QString socketPath, QWidget* parent)
    : QWidget(parent), m_socketPath(std::move(socketPath)) {
    setWindowTitle(QStringLiteral("Pavix virtual tablet"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_kind = new QComboBox;
    m_kind->addItem(QStringLiteral("Touch pad"), QStringLiteral("pad"));
    m_kind->addItem(QStringLiteral("Touch board"), QStringLiteral("board"));
    m_deviceId = new QLineEdit(QStringLiteral("0x80000001"));
    m_deviceId->setToolTip(QStringLiteral("Device id the pen reports carry"));
    auto* channel = new QComboBox;
    channel->addItem(QStringLiteral("Channel change succeeds"), QStringLiteral("ok"));
    channel->addItem(QStringLiteral("Channel change fails"), QStringLiteral("fail"));
    channel->addItem(QStringLiteral("Channel change unanswered"), QStringLiteral("silent"));
    connect(channel, &QComboBox::currentIndexChanged, this, [this, channel] {
        Send(QStringLiteral("channel ") + channel->currentData().toString());
    });
    top->addWidget(m_kind);
    top->addWidget(new QLabel(QStringLiteral("Id")));
    top->addWidget(m_deviceId);
    top->addWidget(channel);
    layout->addLayout(top);

    m_pad = new PadArea(this);
    layout->addWidget(m_pad, 1);

    auto* keys = new QGridLayout;
    int i = 0;
    for (const auto& key : kHotKeys) {
        auto* b = new QPushButton(QString::fromLatin1(key.label));
        b->setToolTip(QStringLiteral("Tablet key %1").arg(key.number));
        int number = key.number;
        connect(b, &QPushButton::clicked, this, [this, number] {
            Send(QStringLiteral("key %1 0x%2")
                     .arg(DeviceId())
                     .arg(0x4000 | number, 4, 16, QLatin1Char('0')));
        });
        keys->addWidget(b, i / 6, i % 6);
        ++i;
    }
    layout->addLayout(keys);

    auto* bottom = new QHBoxLayout;
    auto* unplug = new QPushButton(QStringLiteral("Unplug receiver"));
    auto* replug = new QPushButton(QStringLiteral("Plug receiver in"));
    connect(unplug, &QPushButton::clicked, this, [this] { Send(QStringLiteral("unplug")); });
    connect(replug, &QPushButton::clicked, this, [this] { Send(QStringLiteral("replug")); });
    m_status = new QLabel;
    bottom->addWidget(unplug);
    bottom->addWidget(replug);
    bottom->addWidget(m_status, 1);
    layout->addLayout(bottom);

    connect(&m_socket, &QLocalSocket::connected, this,
            [this] { m_status->setText(QStringLiteral("connected to ") + m_socketPath); });
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        m_status->setText(QStringLiteral("simulator gone; retrying"));
        QTimer::singleShot(1000, this, [this] { Connect(); });
    });
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        m_status->setText(QStringLiteral("no simulator at %1; retrying").arg(m_socketPath));
        if (m_socket.state() == QLocalSocket::UnconnectedState)
            QTimer::singleShot(1000, this, [this] { Connect(); });
    });
    connect(&m_socket, &QLocalSocket::readyRead, this, [this] {
        while (m_socket.canReadLine()) {
            QString answer = QString::fromUtf8(m_socket.readLine()).trimmed();
            if (!answer.startsWith(QLatin1String("ok")))
                m_status->setText(answer);
        }
    });
    Connect();
}

void TabletWindow::Connect() {
    if (m_socket.state() == QLocalSocket::UnconnectedState)
        m_socket.connectToServer(m_socketPath);
}

QString TabletWindow::DeviceId() const {
    bool ok = false;
    unsigned id = m_deviceId->text().trimmed().toUInt(&ok, 0);
    return QStringLiteral("0x%1").arg(ok ? id : 0x80000001u, 8, 16, QLatin1Char('0'));
}

void TabletWindow::Send(const QString& command) {
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return;
    m_socket.write(command.toUtf8() + '\n');
}

void TabletWindow::SendPen(double fx, double fy, bool down) {
    int x = int(fx * (kTabletWidth - 1));
    int y = int(fy * (kTabletHeight - 1));
    Send(QStringLiteral("%1 %2 %3 %4 %5")
             .arg(m_kind->currentData().toString(), DeviceId())
             .arg(x)
             .arg(y)
             .arg(down ? 1 : 0));
}
