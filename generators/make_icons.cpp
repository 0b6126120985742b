// Draws the button icons of the main form as 64 by 64 pixel PNG files:
//   make_icons OUTPUT_DIRECTORY
// help.png (a question mark in a blue disc), add.png (a plus in a green disc) and remove.png (a minus in a
// red disc). The glyphs are drawn as paths, not as text, so the result does not depend on the fonts
// installed.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

constexpr int size = 64;

// A disc filling the icon with a slightly darker rim, then the glyph drawn in white by `glyph`.
bool draw_icon(const QString& path, const QColor& fill, const std::function<void(QPainter&)>& glyph) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(fill.darker(125), 2.0));
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(2.0, 2.0, size - 4.0, size - 4.0));
        painter.setPen(QPen(Qt::white, 7.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        glyph(painter);
    }
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

void question_mark(QPainter& painter) {
    // The hook: most of a circle over the top, then a curve down to the stem.
    QPainterPath hook;
    const QRectF bow(22.0, 13.0, 20.0, 20.0);
    hook.arcMoveTo(bow, 180.0);
    hook.arcTo(bow, 180.0, -225.0);
    hook.quadTo(QPointF(32.0, 33.0), QPointF(32.0, 39.0));
    painter.drawPath(hook);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(32.0, 49.0), 4.6, 4.6);
}

void plus(QPainter& painter) {
    painter.drawLine(QPointF(18.0, 32.0), QPointF(46.0, 32.0));
    painter.drawLine(QPointF(32.0, 18.0), QPointF(32.0, 46.0));
}

void minus(QPainter& painter) {
    painter.drawLine(QPointF(18.0, 32.0), QPointF(46.0, 32.0));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_DIRECTORY\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "make_icons: cannot create %s\n", argv[1]);
        return 1;
    }
    const bool ok =
        draw_icon(out.filePath(QStringLiteral("help.png")), QColor(0x1f, 0x5f, 0x99), question_mark) &&
        draw_icon(out.filePath(QStringLiteral("add.png")), QColor(0x2e, 0x7d, 0x4f), plus) &&
        draw_icon(out.filePath(QStringLiteral("remove.png")), QColor(0xb2, 0x3b, 0x3b), minus);
    return ok ? 0 : 1;
}
