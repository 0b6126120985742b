/*
 * Builds the surroundings of a window test in the order sandbox, recorder, exit handler, window,
 * and takes them down with the window first. The free functions below work on an open window or
 * read the database that the current resource root leads to.
 */
#include "support/window_fixture.h"

#include "engine/packer.h"
#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/my_combo_box.h"
#include "records/database.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTest>

bool WindowFixture::set_up_windows(bool seed) {
    sandbox = std::make_unique<ResourceSandbox>();
    if (!sandbox->ok() || (seed && !seed_reference_data(*sandbox)))
        return false;
    recorder = std::make_unique<DialogRecorder>();
    exits.clear();
    // The handler captures this, so it must be removed before the fixture goes away.
    Packaging::set_exit_handler([this](int status) { exits.append(status); });
    return true;
}

bool WindowFixture::open_main_window() {
    window = std::make_unique<Packaging>();
    return window->startup_status() == 0;
}

void WindowFixture::tear_down_windows() {
    // The window goes first, while the recorder can still answer a box and the sandbox files still
    // exist.
    window.reset();
    Packaging::set_exit_handler({});
    recorder.reset();
    sandbox.reset();
}

bool wait_for_run_end(Packaging& window, int timeout_ms) {
    // qWaitFor keeps the event loop running, so the window can work while the run goes on.
    if (!window.packer() || !QTest::qWaitFor([&] { return window.packer()->isFinished(); }, timeout_ms))
        return false;
    // Once wait() returns the thread has sent its finished signal; delivering the posted events runs the
    // window's handling of it.
    window.packer()->wait();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

BaseDataWidget* row_widget(Packaging& window, int row) {
    return qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(row, 0));
}

BaseDataWidget* choose_type(Packaging& window, int row, const QString& type) {
    BaseDataWidget* widget = row_widget(window, row);
    widget->data_type->setCurrentIndex(widget->data_type->findText(type));
    // The row is asked again because the change of type replaces its widget; the pointer taken
    // above must not be used after it.
    return row_widget(window, row);
}

QVariant stored(const QString& package, const QString& column) {
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    QVariant value;
    {
        // The inner block destroys the query before the connection is closed, as Qt requires. A
        // column name cannot be bound as a value, so it goes into the statement text, while the
        // package is bound.
        QSqlQuery query = run_query(
            db, QStringLiteral("SELECT %1 FROM CRUISE_DATA WHERE PACKAGE_ID = ?").arg(column), {package});
        value = query.next() ? query.value(0) : QVariant(QStringLiteral("<no record>"));
    }
    database_close(db);
    return value;
}
