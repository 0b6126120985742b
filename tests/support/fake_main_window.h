#pragma once
// A stand-in for the main window: the reference and local databases of the current resource root (a
// ResourceSandbox), the shared directory memory, the Raw tool tip and omics check boxes of the real window,
// and a record of status messages.

#include "gui/main_window_link.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVector>

class FakeMainWindow : public MainWindowLink {
public:
    FakeMainWindow();
    ~FakeMainWindow() override;

    QSqlDatabase source_connection() const override { return source; }
    QSqlDatabase local_connection() const override { return local; }
    QString get_default_directory() const override { return default_directory; }
    void set_default_directory(const QString& directory) override { default_directory = directory; }
    void update_tooltip(BaseDataWidget* widget) override;
    CheckBoxMap add_boxes(QGridLayout* layout, const QString& constraint, const QString& table,
                          const QString& column_name) override;
    void show_status(const QString& message) override { statuses.append(message); }

    // Runs a statement on one of the two databases; throws DatabaseError (failing the running test) when it
    // fails.
    void exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

    QSqlDatabase source;
    QSqlDatabase local;
    QString default_directory = QStringLiteral("/");
    QVector<BaseDataWidget*> tooltip_requests;
    QStringList statuses;
};
