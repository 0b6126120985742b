#include "orvelle/command_line.h"
#include "orvelle/packaging.h"
#include "records/resources.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <cstdlib>
#include <iostream>

namespace {

// Qt ends with an obscure plug-in error when no display can be reached; say what is wrong instead.
bool display_reachable() {
#if defined(Q_OS_LINUX)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
#else
    return true;
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    // The commands (verify, --help, --version) need no display.
    const int command_status = run_command_line(argc, argv);
    if (command_status >= 0)
        return command_status;
    if (!display_reachable()) {
        std::cerr << "Orvelle needs a graphical display, and none was found (DISPLAY is not set); to run it "
                     "without "
                     "one, start it on a virtual display, for example: xvfb-run ./orvelle"
                  << std::endl;
        return 1;
    }
    QApplication app(argc, argv);
    // The desktop matches the window with the installed menu entry by this name, and shows the icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvelle.Orvelle"));
    const QString icon = relative_path(QStringLiteral("icons"), QStringLiteral("orvelle.png"));
    if (QFileInfo(icon).isFile())
        QApplication::setWindowIcon(QIcon(icon));

#if defined(Q_OS_WIN)
    const QString style = relative_path(QStringLiteral("style"), QStringLiteral("windows-ui.css"));
#else
    const QString style = relative_path(QStringLiteral("style"), QStringLiteral("ui.css"));
#endif
    QFile style_file(style);
    if (style_file.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(style_file.readAll()));
    else
        std::cerr << "Style sheet " << style.toStdString() << " could not be read; starting without it."
                  << std::endl;

    Packaging window;
    if (window.startup_status() != 0)
        return window.startup_status();
    window.show();
    app.exec();
    return 0;
}
