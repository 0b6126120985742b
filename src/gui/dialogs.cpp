/*
 * Puts message boxes and file choosers behind ask and choose, which hand the whole spec to an
 * installed answerer or else run the Qt dialog. The short forms fill a MessageSpec through simple
 * and end in ask as well. run_message_box builds the box, fits a long text to the screen and turns
 * the click into a reply; called directly, it ignores the answerer. escape_reply works from the
 * spec alone and needs no box. The two answerers are state shared by the whole process.
 */
#include "gui/dialogs.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// Returns a reference to a static built on first use, so that ask and set_message_answerer work on
// the same object. It starts empty, which ask tests as false.
dialogs::MessageAnswerer& message_answerer() {
    static dialogs::MessageAnswerer answerer;
    return answerer;
}

dialogs::ChooserAnswerer& chooser_answerer() {
    static dialogs::ChooserAnswerer answerer;
    return answerer;
}

// Roles are told apart only as far as escape_reply needs them: Discard or Help gives InvalidRole,
// which matches neither role searched for but still counts as a button.
QMessageBox::ButtonRole standard_role(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
    case QMessageBox::Open:
    case QMessageBox::Save:
    case QMessageBox::SaveAll:
    case QMessageBox::Retry:
    case QMessageBox::Ignore:
        return QMessageBox::AcceptRole;
    case QMessageBox::Cancel:
    case QMessageBox::Close:
    case QMessageBox::Abort:
        return QMessageBox::RejectRole;
    case QMessageBox::Yes:
    case QMessageBox::YesToAll:
        return QMessageBox::YesRole;
    case QMessageBox::No:
    case QMessageBox::NoToAll:
        return QMessageBox::NoRole;
    default:
        return QMessageBox::InvalidRole;
    }
}

// A text too tall for the screen (a long list of entry errors) is moved into a scroll area in the place the
// box keeps for it, sized so that the box fits the screen's available height with its buttons in view. A text
// that fits leaves the box as Qt lays it out.
void fit_text_to_screen(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    QScreen* screen = box.screen();
    // Without one of these parts the text cannot be measured or moved, and the box stays as it is.
    if (!label || !grid || !buttons || !screen)
        return;
    const QRect available = screen->availableGeometry();
    // The width the box wraps a long text to.
    const int text_width = std::min(available.width() / 2, 500);
    // The height is measured with wrapping on; the old setting is put back so that a text that
    // fits leaves the label unchanged.
    const bool wrapped = label->wordWrap();
    label->setWordWrap(true);
    const int text_height = label->heightForWidth(text_width);
    label->setWordWrap(wrapped);
    const QMargins margins = grid->contentsMargins();
    // Room for the window's title bar and frame, which the window system adds outside the box.
    const int frame = 3 * box.fontMetrics().height();
    // The height left for the text. With 1040 pixels available, a font height of 16, margins of 9
    // above and below, a spacing of 6 and buttons 24 high, it is 1040 - 48 - 18 - 12 - 24 = 938. A
    // negative spacing counts as 0.
    const int room = available.height() - frame - margins.top() - margins.bottom() -
                     2 * std::max(grid->verticalSpacing(), 0) - buttons->sizeHint().height();
    if (text_height <= room)
        return;
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QStringLiteral("message_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The label must still be in the grid when it is swapped, so this comes before setWidget.
    // replaceWidget hands back the layout item that held the label, and deleting that item does
    // not delete the label.
    delete grid->replaceWidget(label, scroll);
    scroll->setWidget(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll bar's width is added so that the label keeps the width it was measured at. On a
    // very small screen room can be negative, hence the floor of 0.
    scroll->setMinimumSize(text_width + scroll->verticalScrollBar()->sizeHint().width(), std::max(room, 0));
}

} // namespace

// Lists the role and the reply of each button side by side, custom ones first, then picks by role.
// Yes and No give No; Yes, No and Cancel give Cancel.
int MessageSpec::escape_reply() const {
    QVector<QMessageBox::ButtonRole> roles;
    QVector<int> replies;
    for (int i = 0; i < custom_buttons.size(); ++i) {
        roles.append(custom_buttons[i].role);
        replies.append(i);
    }
    // Each standard button is a single bit, so doubling walks through them all.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (standard_buttons & bit) {
            roles.append(standard_role(static_cast<QMessageBox::StandardButton>(bit)));
            replies.append(static_cast<int>(bit));
        }
    }
    if (replies.size() == 1)
        return replies.first();
    // A role held by two or more buttons is ambiguous and is passed over: with two Reject buttons
    // and one No button the reply is No.
    for (QMessageBox::ButtonRole wanted : {QMessageBox::RejectRole, QMessageBox::NoRole}) {
        int found = -1;
        int count = 0;
        for (int i = 0; i < roles.size(); ++i) {
            if (roles[i] == wanted) {
                found = replies[i];
                ++count;
            }
        }
        if (count == 1)
            return found;
    }
    return -1;
}

namespace dialogs {

int run_message_box(const MessageSpec& spec) {
    QMessageBox box(spec.parent);
    box.setIcon(spec.icon);
    box.setWindowTitle(spec.title);
    box.setText(spec.text);
    // With custom buttons alone, default_button is not used.
    if (spec.standard_buttons == QMessageBox::NoButton && !spec.custom_buttons.isEmpty()) {
        QVector<QAbstractButton*> buttons;
        for (const MessageButton& button : spec.custom_buttons)
            buttons.append(box.addButton(button.text, button.role));
        // The fitting waits until the buttons are added, because the height of their row is part
        // of the sum.
        fit_text_to_screen(box);
        box.exec();
        // For custom buttons the value exec returns has no fixed meaning, so the clicked button is
        // looked up; -1 means none of them was clicked.
        return buttons.indexOf(box.clickedButton());
    }
    box.setStandardButtons(spec.standard_buttons);
    // Buttons of its own beside the standard ones reply with their index.
    QVector<QAbstractButton*> extra;
    for (const MessageButton& button : spec.custom_buttons)
        extra.append(box.addButton(button.text, button.role));
    // Qt looks the default up among the buttons already in the box, so the standard buttons must
    // be set first.
    if (spec.default_button != QMessageBox::NoButton)
        box.setDefaultButton(spec.default_button);
    fit_text_to_screen(box);
    const int reply = box.exec();
    // A standard button's reply is its value, which exec gives.
    const int index = extra.indexOf(box.clickedButton());
    return index >= 0 ? index : reply;
}

int ask(const MessageSpec& spec) {
    if (message_answerer())
        return message_answerer()(spec);
    return run_message_box(spec);
}

QString choose(const ChooserSpec& spec) {
    if (chooser_answerer())
        return chooser_answerer()(spec);
    switch (spec.kind) {
    case ChooserSpec::Directory:
        return QFileDialog::getExistingDirectory(spec.parent, spec.title, spec.start,
                                                 QFileDialog::ShowDirsOnly);
    case ChooserSpec::OpenFile:
        return QFileDialog::getOpenFileName(spec.parent, spec.title, spec.start, spec.filter);
    case ChooserSpec::SaveFile:
        return QFileDialog::getSaveFileName(spec.parent, spec.title, spec.start, spec.filter);
    }
    // Reached only by a kind outside the enum, and reads like a cancelled chooser.
    return QString();
}

void set_message_answerer(MessageAnswerer answerer) {
    message_answerer() = std::move(answerer);
}
void set_chooser_answerer(ChooserAnswerer answerer) {
    chooser_answerer() = std::move(answerer);
}

namespace {
int simple(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    MessageSpec spec;
    spec.parent = parent;
    spec.icon = icon;
    spec.title = title;
    spec.text = text;
    spec.standard_buttons = buttons;
    spec.default_button = default_button;
    return ask(spec);
}
} // namespace

// The three short forms differ only in the icon, by which an answerer can tell them apart.
int information(QWidget* parent, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    return simple(QMessageBox::Information, parent, title, text, buttons, default_button);
}
int warning(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton default_button) {
    return simple(QMessageBox::Warning, parent, title, text, buttons, default_button);
}
int critical(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
             QMessageBox::StandardButton default_button) {
    return simple(QMessageBox::Critical, parent, title, text, buttons, default_button);
}

} // namespace dialogs
