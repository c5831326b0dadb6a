#pragma once
// A one-line note typed at the pen's position. The overlay draws the note
// into its canvas with each key, inside a band the line can fill up to the
// overlay's right edge; what was under the band is kept from the first key,
// so that a shorter text, or Escape, gives the pixels back.
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

class QPainter;

namespace pavix::overlay {

class CTextNote {
  public:
    // The note's letter height in pixels for a pen width (0, 2 .. 14): 16 to 44.
    static int PixelSize(int penWidth) { return 16 + 2 * penWidth; }

    // A new, empty note with its top left at topLeft.
    void Place(QPoint topLeft, QRgb color, int penWidth, QSize client);
    // Forgets the note (its text stays wherever it was drawn).
    void Close();
    bool Placed() const { return m_bPlaced; }
    // Whether the note has drawn into the canvas (it has a base to restore).
    bool Drawn() const { return !m_base.isNull(); }

    // The text as it stands; returns false for text that is not printable.
    bool Insert(const QString& text);
    bool Backspace();
    const QString& Text() const { return m_text; }
    QRgb Color() const { return m_color; }

    // The band the line may cover, in client units.
    const QRect& Band() const { return m_band; }
    // The caret at the end of the text, in client units.
    QRect Caret() const;
    // Keeps the canvas under the band (its image pixels) before the note first draws.
    void KeepBase(const QImage& canvas, const QRect& bandPixels);
    // The band of the canvas back as it was, pixel for pixel.
    void RestoreBase(QImage& canvas) const;
    void PaintText(QPainter& canvas) const;
    void PaintCaret(QPainter& window) const;
    QFont Font() const { return m_font; }

  private:
    bool m_bPlaced = false;
    QPoint m_topLeft;
    QRgb m_color = 0;
    QFont m_font;
    QString m_text;
    QRect m_band;
    QImage m_base;      // the canvas under the band
    QRect m_basePixels; // where it lies in the canvas's pixels
};

} // namespace pavix::overlay
