/*
 * Hooks the message box and chooser functions of the dialogs namespace, so boxes are recorded and
 * answered from prepared replies instead of waiting for a user.
 */
#include "support/sandbox.h"

DialogRecorder::DialogRecorder() {
    dialogs::set_message_answerer([this](const MessageSpec& spec) {
        boxes_.append(spec);
        const auto standing = standing_.constFind(spec.title);
        // A standing reply is looked up first and leaves the queue untouched for other titles.
        const int reply = standing != standing_.constEnd() ? *standing
                          : replies_.isEmpty()             ? Escape
                                                           : replies_.takeFirst();
        return reply == Escape ? spec.escape_reply() : reply;
    });
    dialogs::set_chooser_answerer([this](const ChooserSpec& spec) {
        choosers_.append(spec);
        return paths_.isEmpty() ? QString() : paths_.takeFirst();
    });
}

DialogRecorder::~DialogRecorder() {
    // The answerers capture this, so they must go before the recorder does.
    dialogs::set_message_answerer({});
    dialogs::set_chooser_answerer({});
}

void DialogRecorder::clear() {
    boxes_.clear();
    choosers_.clear();
    replies_.clear();
    paths_.clear();
}
