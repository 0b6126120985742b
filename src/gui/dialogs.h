#pragma once
// The one way the program asks the user something: every modal message box and every file or directory
// chooser goes through these functions. Tests install an answerer that sees exactly what the box would have
// shown and replies for the user; without one, the real Qt dialog runs.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QWidget;

struct MessageButton {
    QString text;
    QMessageBox::ButtonRole role;
};

// Everything a message box shows: standard buttons, custom buttons (in the order they are added), or both.
// A custom button replies with its index, a standard button with its StandardButton value.
struct MessageSpec {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons standard_buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QVector<MessageButton> custom_buttons;

    // The reply Escape (or the window's close control) gives, by Qt's rule for a box without an explicit
    // escape button: the only button, else the single Reject-role button, else the single No-role button; -1
    // when Escape does nothing.
    int escape_reply() const;
};

struct ChooserSpec {
    enum Kind { Directory, OpenFile, SaveFile };
    Kind kind = Directory;
    QWidget* parent = nullptr;
    QString title;
    QString start;
    QString filter;
};

namespace dialogs {

// Shows the box and returns the reply: the pressed StandardButton for standard buttons, the index of the
// pressed button for custom buttons.
int ask(const MessageSpec& spec);

// Shows the chooser and returns the chosen path, empty when the user cancelled.
QString choose(const ChooserSpec& spec);

// Builds the real QMessageBox for a spec (used by ask and by tests that drive a real box).
int run_message_box(const MessageSpec& spec);

using MessageAnswerer = std::function<int(const MessageSpec&)>;
using ChooserAnswerer = std::function<QString(const ChooserSpec&)>;

// Installs answerers in place of the real dialogs; an empty function restores the real ones.
void set_message_answerer(MessageAnswerer answerer);
void set_chooser_answerer(ChooserAnswerer answerer);

// Short forms of the common boxes.
int information(QWidget* parent, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton default_button = QMessageBox::NoButton);
int warning(QWidget* parent, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton default_button = QMessageBox::NoButton);
int critical(QWidget* parent, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton default_button = QMessageBox::NoButton);

} // namespace dialogs
