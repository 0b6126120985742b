#include "support/window_fixture.h"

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
