/*
 * Opens both databases when constructed and closes them when destroyed, and hands tool tip, check
 * box and query requests on to the application's own functions, so the resource root must be set
 * before an object is made.
 */
#include "support/fake_main_window.h"

#include "gui/base_data_widget.h"
#include "gui/omics_widget.h"
#include "records/database.h"

FakeMainWindow::FakeMainWindow()
    : source(database_connect(QStringLiteral("sourceData.sqlite"))),
      local(database_connect(QStringLiteral("localData.sqlite"))) {}

FakeMainWindow::~FakeMainWindow() {
    database_close(source);
    database_close(local);
}

// The request is recorded first, so a test can see which widgets asked, and in what order.
void FakeMainWindow::update_tooltip(BaseDataWidget* widget) {
    tooltip_requests.append(widget);
    BaseDataWidget::apply_raw_tooltip(source, widget);
}

CheckBoxMap FakeMainWindow::add_boxes(QGridLayout* layout, const QString& constraint, const QString& table,
                                      const QString& column_name) {
    return OmicsWidget::build_boxes(source, layout, constraint, table, column_name);
}

void FakeMainWindow::exec(QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    run_query(db, sql, values);
}
