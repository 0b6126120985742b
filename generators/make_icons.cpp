// Draws the button icons of the main form as 64 by 64 pixel PNG files, and the application's icon:
//   make_icons OUTPUT_DIRECTORY [THEME_DIRECTORY ICON_NAME]
// help.png (a question mark in a blue disc), add.png (a plus in a green disc) and remove.png (a minus in a
// red disc); orvelle.png, the application's icon at 256 pixels (a package over the sea, on a blue tile). With
// a theme directory, the application's icon also goes there at the sizes desktops look for, as
// <size>x<size>/apps/ICON_NAME.png. The glyphs are drawn as paths, not as text, so the result does not depend
// on the fonts installed.

#include <QColor>
#include <QDir>
#include <QFileInfo>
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

// The application's icon at `pixels` pixels, drawn on a 64-unit grid: a rounded blue tile, a package (an
// amber box with its lid and strap) over two white waves.
QImage application_icon(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(pixels / 64.0, pixels / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5f, 0x99));
    painter.drawRoundedRect(QRectF(2.0, 2.0, 60.0, 60.0), 12.0, 12.0);
    // The package
    painter.setBrush(QColor(0xf0, 0xb4, 0x29));
    painter.drawRect(QRectF(17.0, 16.0, 30.0, 24.0));
    painter.setBrush(QColor(0xd6, 0x8f, 0x0e));
    painter.drawRect(QRectF(15.0, 12.0, 34.0, 7.0));
    painter.setBrush(QColor(0x8a, 0x5a, 0x05));
    painter.drawRect(QRectF(29.5, 12.0, 5.0, 28.0));
    // The sea
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const double y : {45.0, 53.0}) {
        QPainterPath wave;
        wave.moveTo(10.0, y);
        wave.cubicTo(QPointF(17.0, y - 5.0), QPointF(22.0, y + 5.0), QPointF(29.0, y));
        wave.cubicTo(QPointF(36.0, y - 5.0), QPointF(41.0, y + 5.0), QPointF(48.0, y));
        wave.quadTo(QPointF(51.0, y - 2.5), QPointF(54.0, y - 1.0));
        painter.drawPath(wave);
    }
    return image;
}

bool save(const QImage& image, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_DIRECTORY [THEME_DIRECTORY ICON_NAME]\n");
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
        draw_icon(out.filePath(QStringLiteral("remove.png")), QColor(0xb2, 0x3b, 0x3b), minus) &&
        save(application_icon(256), out.filePath(QStringLiteral("orvelle.png")));
    if (!ok)
        return 1;
    if (argc == 4) {
        const QDir theme(QString::fromLocal8Bit(argv[2]));
        const QString name = QString::fromLocal8Bit(argv[3]);
        for (const int pixels : {16, 24, 32, 48, 64, 128, 256})
            if (!save(application_icon(pixels),
                      theme.filePath(QStringLiteral("%1x%1/apps/%2.png").arg(pixels).arg(name))))
                return 1;
    }
    return 0;
}
