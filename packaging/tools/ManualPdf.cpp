// Typesets the Markdown manual into a PDF: manual-pdf IN.md OUT.pdf.
// Qt's own text layout keeps the manual free of a TeX or pandoc dependency.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: manual-pdf IN.md OUT.pdf\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "manual-pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());
    if (markdown.trimmed().isEmpty()) {
        std::fprintf(stderr, "manual-pdf: %s is empty\n", argv[1]);
        return 1;
    }

    // Written beside the target and renamed, so a failed run leaves no half PDF.
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString partial = out + QStringLiteral(".part");
    {
        QPdfWriter pdf(partial);
        pdf.setTitle(QStringLiteral("Pavix Manual"));
        pdf.setCreator(QStringLiteral("Pavix"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        pdf.setResolution(300);

        QTextDocument doc;
        QFont font(QStringLiteral("Sans Serif"));
        font.setPointSizeF(10.5);
        doc.setDefaultFont(font);
        doc.setMarkdown(markdown);
        doc.print(&pdf);
    }
    QFile::remove(out);
    if (QFileInfo(partial).size() == 0 || !QFile::rename(partial, out)) {
        QFile::remove(partial);
        std::fprintf(stderr, "manual-pdf: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
