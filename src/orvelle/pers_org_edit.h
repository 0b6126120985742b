#pragma once
// The editor of the people and organizations the user maintains (PEOPLE or ORGANIZATIONS of
// localData.sqlite). It keeps names unique, gives every new entry a UUID, and hides an entry from the
// pull-down lists through its display flag; it never deletes a row. When it closes, the main window refreshes
// its lists so that the changes show there at once.

#include "gui/people_org_gui.h"

#include <QMainWindow>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class Packaging;

class PersOrgEdit : public QMainWindow, public Ui_PersOrgEditor {
    Q_OBJECT

public:
    // Works on PEOPLE when `person_entry` is true, else on ORGANIZATIONS, for its whole life. Shows itself.
    PersOrgEdit(bool person_entry, Packaging* parent);

    // NAME of every row of the table, whatever its USE, in plain order.
    QStringList get_all_names() const;
    // The first row whose column equals the value, by column name; nothing when there is none.
    std::optional<QVariantMap> get_item(const QVariant& value,
                                        const QString& column = QStringLiteral("NAME")) const;
    // True when the form differs from the stored row (a null column always differs).
    bool is_changed(const QVariantMap& row) const;
    void name_conflict(const QString& entry_name);
    // Each returns true when the entry was written.
    bool create_record();
    bool update_db();
    bool new_or_update(const std::optional<QVariantMap>& row);

    bool person;
    QVariant id; // ID of the loaded row, null for a new entry
    QString use = QStringLiteral("Y");
    QString status = QStringLiteral("new");
    bool error = false;

public Q_SLOTS:
    void update_list();
    void populate();
    void clear();
    void save(const QString& task = QStringLiteral("saving"));

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString table() const;
    // The form's values by column name, in the column order of the table.
    QVector<QPair<QString, QString>> form_values() const;
    void set_use_buttons(bool shown);
    void report_write_error(const QString& title, const QString& text);

    Packaging* main_window;
    QSqlDatabase db;
};
