/*
 * Keeps a column of pull-downs in a list widget, one per row, and rebuilds them from stored JSON.
 * A subclass constructor calls build once, which creates the list and the first selector;
 * initialize_list then supplies the table, and populate replaces the rows with the stored ones.
 * Every selector is made by add_selector, which fills it from the table known at that moment. The
 * rows themselves are the only record of the selectors, so lookups walk the list widget each time.
 */
#include "gui/selector_list_widget.h"

#include "gui/focus_chain.h"
#include "gui/listed_value.h"
#include "gui/main_gui.h"
#include "gui/my_combo_box.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

SelectorListWidget::SelectorListWidget(const QString& default_text, bool editable, bool removable,
                                       QWidget* parent)
    : QWidget(parent), default_text(default_text), editable_(editable), removable_(removable) {}

void SelectorListWidget::set_remove_icon(const QIcon& icon) {
    // The icon is kept for remove buttons made later; the loop updates those already in the list,
    // found by the object name that add_selector gives them.
    remove_icon_ = icon;
    for (QToolButton* button : selector_list->findChildren<QToolButton*>(QStringLiteral("remove_selector")))
        button->setIcon(icon);
}

void SelectorListWidget::build(QVBoxLayout* layout, QListWidget* list, const QString& label_text,
                               const QIcon& icon, const QString& button_text, int list_spacing) {
    // Must be set before anything below, since add_selector and the functions that walk the rows
    // use this pointer without a check.
    selector_list = list;
    selector_list->setSpacing(list_spacing);
    // Tab goes through the selectors and their remove buttons; the list around them takes no focus of its
    // own, and shows the selector that has it.
    selector_list->setFocusPolicy(Qt::NoFocus);
    selector_list->setTabKeyNavigation(false);
    selector_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    keep_focus_in_view(selector_list);
    layout->addWidget(new QLabel(label_text + QStringLiteral("s"), this));
    layout->addWidget(selector_list);

    auto* button_row = new QHBoxLayout();
    button_row->setSpacing(8);
    button_row->setContentsMargins(-1, 0, -1, 0);
    add_button = new QPushButton(icon, button_text, this);
    add_button->setIconSize(QSize(10, 10));
    button_row->addWidget(add_button);
    button_row->addStretch(1);
    layout->addLayout(button_row);
    connect(add_button, &QPushButton::clicked, this, [this] { add_selector(); });

    // The hook is pure virtual in this class, so it can be called here only because build runs
    // from the subclass constructor, when the subclass's override is already in force.
    first_selector_changed(add_selector());
}

void SelectorListWidget::initialize_list(const QSqlDatabase& cursor, const QString& table_name) {
    db_curs = cursor;
    table = table_name;
    // Only the first selector is refilled. Others that already exist keep their items, while later
    // ones are filled as they are created, so this belongs before populate: with no table, a
    // stored name would find nothing but the prompt to match.
    const QVector<MyComboBox*> boxes = selectors();
    if (!boxes.isEmpty())
        add_items(boxes.first());
}

void SelectorListWidget::add_items(QComboBox* widget) {
    if (table.isEmpty()) {
        // Removing index 1 repeatedly works because later items move down: with 4 items, three
        // removals leave just item 0, the default text.
        while (widget->count() > 1)
            widget->removeItem(1);
        return;
    }
    Ui_Packager::add_items(db_curs, table, QStringLiteral("NAME"), widget, false,
                           QStringLiteral("NAME COLLATE NOCASE ASC"));
}

MyComboBox* SelectorListWidget::add_selector() {
    auto* box = new MyComboBox();
    box->setMinimumHeight(26);
    box->setEditable(editable_);
    // The prompt has to go in first, as add_items keeps item 0 and puts the names after it.
    box->addItem(default_text);
    add_items(box);
    if (editable_) {
        // The default text is a prompt, not a name: while item 0 is chosen the edit field is empty and shows
        // the prompt as placeholder text, so that typing replaces it instead of being appended to it.
        box->lineEdit()->setPlaceholderText(default_text);
        box->setEditText(QString());
        const auto clear_prompt = [box](int index) {
            if (index == 0)
                box->setEditText(QString());
        };
        // Both signals are needed. Choosing the prompt again after typing over it leaves the index
        // at 0, so currentIndexChanged stays silent and only activated clears the typed text.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box, clear_prompt);
        connect(box, QOverload<int>::of(&QComboBox::activated), box, clear_prompt);
    }
    // Constructing the item with the list as parent appends it at once, so the count below
    // includes this row: it is 1 for the first selector and 2 for the second, the first to get a
    // remove button.
    auto* item = new QListWidgetItem(selector_list);
    QWidget* holder = box;
    if (removable_ && selector_list->count() > 1) {
        // Every selector after the first can be taken away again, with its row.
        holder = new QWidget();
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(box, 1);
        auto* remove = new QToolButton(holder);
        remove->setObjectName(QStringLiteral("remove_selector"));
        remove->setIcon(remove_icon_);
        remove->setIconSize(QSize(14, 14));
        remove->setToolTip(QStringLiteral("Remove this selector"));
        row->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [this, box] { remove_selector(box); });
    }
    item->setSizeHint(holder->sizeHint());
    selector_list->setItemWidget(item, holder);
    selector_list->scrollToItem(item);
    return box;
}

// The item widget is either the selector itself or a row widget with the selector inside, so both
// forms are tested.
int SelectorListWidget::row_of(const MyComboBox* box) const {
    for (int i = 0; i < selector_list->count(); ++i) {
        QWidget* holder = selector_list->itemWidget(selector_list->item(i));
        if (holder == box || (holder && holder->isAncestorOf(box)))
            return i;
    }
    return -1;
}

void SelectorListWidget::remove_selector(MyComboBox* box) {
    const int row = row_of(box);
    if (row < 0)
        return;
    // takeItem gives up the list's ownership of the item, so it has to be deleted here.
    delete selector_list->takeItem(row);
    const QVector<MyComboBox*> boxes = selectors();
    // The removed selector may have been the first one, so the subclass's pointer is set again
    // from the rows that remain.
    first_selector_changed(boxes.isEmpty() ? nullptr : boxes.first());
}

QVector<MyComboBox*> SelectorListWidget::selectors() const {
    QVector<MyComboBox*> boxes;
    for (int i = 0; i < selector_list->count(); ++i) {
        QWidget* holder = selector_list->itemWidget(selector_list->item(i));
        auto* box = qobject_cast<MyComboBox*>(holder);
        if (!box && holder)
            box = holder->findChild<MyComboBox*>();
        if (box)
            boxes.append(box);
    }
    return boxes;
}

void SelectorListWidget::populate(const QVariant& data) {
    selector_list->clear();
    const QString text = data.isNull() ? QString() : data.toString();
    ordered_json names = ordered_json::array();
    bool parsed = false;
    if (!text.isEmpty()) {
        try {
            names = parse_json(text);
            // Valid JSON that is not an array, such as an object or a number, is treated like
            // unreadable text.
            parsed = names.is_array();
        } catch (const nlohmann::json::exception&) {
            parsed = false;
        }
    }
    if (!parsed) {
        // Nothing stored (or nothing readable): one selector showing the default text.
        MyComboBox* box = add_selector();
        box->setCurrentIndex(0);
        if (editable_)
            box->setEditText(QString()); // the prompt shows as placeholder text
    } else {
        for (const ordered_json& element : names) {
            const QString name = stored_name(element);
            MyComboBox* box = add_selector();
            if (editable_) {
                // A name that is not listed gives -1, and setting that index empties the edit
                // field, so the typed text must be put back after it. In the other order the name
                // would be lost.
                const int index = box->findText(name);
                box->setCurrentIndex(index);
                if (index < 0)
                    box->setEditText(name);
            } else {
                show_value(box, name);
            }
        }
    }
    const QVector<MyComboBox*> boxes = selectors();
    first_selector_changed(boxes.isEmpty() ? nullptr : boxes.first());
}

QList<QWidget*> SelectorListWidget::focus_order() const {
    QList<QWidget*> order;
    for (int i = 0; i < selector_list->count(); ++i)
        if (QWidget* holder = selector_list->itemWidget(selector_list->item(i)))
            order += holder->focusPolicy() & Qt::TabFocus ? QList<QWidget*>{holder} : focus_stops(holder);
    order.append(add_button);
    return order;
}
