// Renders the user manual from its Markdown source into a PDF file:
//   make_manual MANUAL.md OUTPUT.pdf
// Headings get the accent colour and some space above them, tables get thin ruled borders, and every page is
// numbered. The program draws offscreen only, so it runs on build machines without a display.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableFormat>

#include <cstdio>

namespace {

const QColor accent(0x1f, 0x5f, 0x99);

// Colour and spacing for headings; body paragraphs get a little air below them. The title and the contents
// stand on a page of their own: the second top-level heading starts a new page.
void style_blocks(QTextDocument& document) {
    int top_headings = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        const int level = format.headingLevel();
        if (level > 0) {
            format.setTopMargin(level == 1 ? 18 : 12);
            format.setBottomMargin(6);
            if (level == 1 && ++top_headings == 2)
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cursor.setBlockFormat(format);
            cursor.select(QTextCursor::BlockUnderCursor);
            QTextCharFormat chars;
            chars.setForeground(accent);
            cursor.mergeCharFormat(chars);
        } else if (!block.textList()) {
            format.setBottomMargin(format.bottomMargin() + 3);
            cursor.setBlockFormat(format);
        }
    }
}

void style_tables(QTextFrame* frame) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            QTextTableFormat format = table->format();
            format.setBorder(0.5);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(QColor(0x9a, 0xa5, 0xb1));
            format.setCellSpacing(0);
            format.setCellPadding(4);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(format);
            // The first row holds the column headers.
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(0, column);
                QTextCharFormat header = cell.format();
                header.setBackground(QColor(0xdd, 0xe7, 0xf1));
                header.setFontWeight(QFont::Bold);
                cell.setFormat(header);
            }
        }
        style_tables(child);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Nothing is shown: the offscreen platform lets the program lay out text without a display.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: make_manual MANUAL.md OUTPUT.pdf\n");
        return 2;
    }
    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "make_manual: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QString markdown = QString::fromUtf8(source.readAll());

    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QStringLiteral("Sans Serif"));
    font.setPointSizeF(10.0);

    QTextDocument document;
    document.setDefaultFont(font);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    style_blocks(document);
    style_tables(document.rootFrame());

    const QString output = args.at(2);
    const QString building = output + QStringLiteral(".building");
    {
        QPdfWriter writer(building);
        writer.setTitle(QStringLiteral("Orvelle User Manual"));
        writer.setCreator(QStringLiteral("Orvelle"));
        writer.setResolution(300);
        // The document adds margins of 2 cm and the page numbers itself when it is printed.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                                         QPageLayout::Millimeter));
        document.print(&writer);
    }
    // The finished file replaces the old one whole, so a failed run never leaves half a manual.
    QFile::remove(output);
    if (QFileInfo(building).size() == 0 || !QFile::rename(building, output)) {
        std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(output));
        QFile::remove(building);
        return 1;
    }
    return 0;
}
