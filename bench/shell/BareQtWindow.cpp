// The reference for start-up: a Qt program that shows one frameless tool
// window of the tool bar's size and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget bar(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    bar.setFixedSize(54, 738);
    bar.show();
    return app.exec();
}
