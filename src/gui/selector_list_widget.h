#pragma once
// A vertical list of pull-down selectors filled from one NAME column of the local database, with an add
// button beneath it. The people, organization and project selectors are built on it.

#include "bagger/json_text.h"

#include <QIcon>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

class MyComboBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QVBoxLayout;

class SelectorListWidget : public QWidget {
    Q_OBJECT

public:
    // Keeps the connection and the table, and fills the first selector from them.
    void initialize_list(const QSqlDatabase& cursor, const QString& table_name);

    // Keeps item 0 (the default text) and lists the NAME of every row whose USE is 'Y', ordered by NAME
    // without regard to letter case.
    void add_items(QComboBox* widget);

    // Rebuilds the list from a stored JSON array of names: null or empty text gives one selector showing the
    // default text, "[]" gives none. A stored name the table no longer offers leaves its selector without a
    // current item (the project selectors keep it as typed text instead).
    void populate(const QVariant& data);

    // The selectors, top to bottom.
    QVector<MyComboBox*> selectors() const;

    // The controls in the order Tab reaches them: each selector with its remove button, top to bottom, then
    // the add button.
    QList<QWidget*> focus_order() const;

    // The icon of the remove buttons of selectors that can be removed one by one (see `removable`).
    void set_remove_icon(const QIcon& icon);

    QString default_text;
    QSqlDatabase db_curs;
    QString table;
    QPushButton* add_button = nullptr;

public Q_SLOTS:
    // Appends a selector holding the default text and the table's names, and returns it. In a list of
    // removable selectors every selector after the first has a remove button beside it.
    MyComboBox* add_selector();

    // Removes the selector from the list (with its row); nothing when it is not one of this list's.
    void remove_selector(MyComboBox* box);

protected:
    // Editable selectors show the default text as a prompt that typing replaces (the edit field is empty
    // while item 0 is chosen); `removable` gives every selector after the first a remove button.
    SelectorListWidget(const QString& default_text, bool editable, bool removable, QWidget* parent);

    // Lays out the label, the list and the add button row; called once by the subclass constructor.
    void build(QVBoxLayout* layout, QListWidget* list, const QString& label_text, const QIcon& icon,
               const QString& button_text, int list_spacing);

    // The name an element of the stored array stands for.
    virtual QString stored_name(const ordered_json& element) const = 0;

    // Called after the selectors were rebuilt, with the first one (null when there is none).
    virtual void first_selector_changed(MyComboBox* first) = 0;

    QListWidget* selector_list = nullptr;

private:
    // The row that holds `box` in the list, or -1.
    int row_of(const MyComboBox* box) const;

    bool editable_;
    bool removable_;
    QIcon remove_icon_;
};
