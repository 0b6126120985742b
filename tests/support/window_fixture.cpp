#include "support/window_fixture.h"

#include "components/packer.h"

#include <QCoreApplication>
#include <QTest>

bool WindowFixture::set_up_windows(bool seed) {
    sandbox = std::make_unique<ResourceSandbox>();
    if (!sandbox->ok() || (seed && !seed_reference_data(*sandbox)))
        return false;
    recorder = std::make_unique<DialogRecorder>();
    exits.clear();
    Packaging::set_exit_handler([this](int status) { exits.append(status); });
    return true;
}

bool WindowFixture::open_main_window() {
    window = std::make_unique<Packaging>();
    return window->startup_status() == 0;
}

void WindowFixture::tear_down_windows() {
    window.reset();
    Packaging::set_exit_handler({});
    recorder.reset();
    sandbox.reset();
}

bool wait_for_run_end(Packaging& window, int timeout_ms) {
    if (!window.packer || !QTest::qWaitFor([&] { return window.packer->isFinished(); }, timeout_ms))
        return false;
    // Once wait() returns the thread has sent its finished signal; delivering the posted events runs the
    // window's handling of it.
    window.packer->wait();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}
