// The main window's place on the screen: restored from the last run, kept within the screen's available
// area, and remembered when the program ends.

#include "orvelle/packaging.h"

#include "records/app_settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace {

const QString geometry_key = QStringLiteral("window/geometry");

// The room a window manager's frame takes around a window that has none yet: a title bar above, thin borders
// elsewhere. Once the window is shown its real frame is used.
QMargins expected_frame(const QWidget* window) {
    const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight), 30);
    return {4, title + 4, 4, 4};
}

} // namespace

void Packaging::place_window() {
    const QByteArray saved = app_settings()->value(geometry_key).toByteArray();
    // A place that was on the screen before is kept as it was; the fitting after the window is shown deals
    // with a screen that has become smaller.
    if (!saved.isEmpty() && restoreGeometry(saved)) {
        fit_window(QMargins());
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - frameGeometry().center());
    fit_window(expected_frame(this));
}

void Packaging::fit_to_screen() {
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    fit_window(QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom()));
}

void Packaging::fit_window(const QMargins& margins) {
    if (isMaximized() || isFullScreen())
        return;
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Never smaller than the contents allow: on a screen smaller still, the window's top left shows.
    const QSize fitted = size()
                             .boundedTo(available.marginsRemoved(margins).size())
                             .expandedTo(minimumSizeHint())
                             .expandedTo(minimumSize());
    if (fitted != size())
        resize(fitted);
    // The frame's rectangle, moved into the available area: bottom right first, then top left.
    QRect outer(pos(), fitted.grownBy(margins));
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    if (outer.topLeft() != pos())
        move(outer.topLeft());
}

void Packaging::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    // The window manager's frame is known only once the window is on the screen; the window is fitted again
    // with it.
    QTimer::singleShot(200, this, &Packaging::fit_to_screen);
}

void Packaging::remember_window() {
    app_settings()->setValue(geometry_key, saveGeometry());
}
