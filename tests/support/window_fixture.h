#pragma once
// The set-up that the tests of the windows share: a private copy of the delivered files with the test
// reference rows, a recorder answering every box and chooser, the program's exit recorded instead of taken,
// and the main window. A test class derives from it beside QObject and calls these from its init() and
// cleanup().

#include "orvelle/packaging.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"

#include <QList>

#include <memory>

class WindowFixture {
protected:
    // Makes the sandbox (with the test reference rows unless `seed` is false), the recorder and the exit
    // recorder; false when the sandbox or its rows could not be made.
    bool set_up_windows(bool seed = true);
    // Opens the main window; false when it did not start cleanly.
    bool open_main_window();
    // Closes the main window and undoes the rest of the set-up.
    void tear_down_windows();

    std::unique_ptr<ResourceSandbox> sandbox;
    std::unique_ptr<DialogRecorder> recorder;
    std::unique_ptr<Packaging> window;
    // The statuses the program asked to end with.
    QList<int> exits;
};

class BaseDataWidget;

// The dataset widget of a row of the main window's dataset table (null when the row holds none).
BaseDataWidget* row_widget(Packaging& window, int row);
// Chooses a data type in a row as the user does, which swaps the row's widget; returns the new widget.
BaseDataWidget* choose_type(Packaging& window, int row, const QString& type);
// One column of the package record named `package`, read through a connection of its own; the text
// "<no record>" when there is no such record.
QVariant stored(const QString& package, const QString& column);

// Waits until the main window's packaging run has ended: its worker's thread has finished and the window has
// handled that end (which arrives queued). False when no run was started or it did not end in time.
bool wait_for_run_end(Packaging& window, int timeout_ms = 60000);
