#pragma once
// The message stack window: a 120 x 120 note in the work area's bottom-right
// corner, shaped from its picture, showing the latest of a stack of texts.
#include <QImage>
#include <QStringList>
#include <QWidget>

namespace pavix::overlay {

class CMsgWnd : public QWidget {
    Q_OBJECT
  public:
    explicit CMsgWnd(QWidget* owner = nullptr);

    void Create();
    void Push(const QString& text);
    const QStringList& Messages() const { return m_messages; }
    int IsShaped() const { return m_bShaped; }

    // The note's picture, drawn in code: black is see-through.
    static QImage Bitmap();
    // The window shape: every non-black pixel of the bitmap.
    static QRegion ShapeRegion(const QImage& bitmap);
    QImage Render() const;
    void OnClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QImage m_bitmap;
    int m_bShaped = 0;
    QStringList m_messages;
};

} // namespace pavix::overlay
