#include "gui/selector_list_widget.h"

#include "gui/listed_value.h"
#include "gui/main_gui.h"
#include "gui/my_combo_box.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

SelectorListWidget::SelectorListWidget(const QString& default_text, bool editable, QWidget* parent)
    : QWidget(parent), default_text(default_text), editable_(editable) {}

void SelectorListWidget::build(QVBoxLayout* layout, QListWidget* list, const QString& label_text,
                               const QIcon& icon, const QString& button_text, int list_spacing) {
    selector_list = list;
    selector_list->setSpacing(list_spacing);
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

    first_selector_changed(add_selector());
}

void SelectorListWidget::initialize_list(const QSqlDatabase& cursor, const QString& table_name) {
    db_curs = cursor;
    table = table_name;
    const QVector<MyComboBox*> boxes = selectors();
    if (!boxes.isEmpty())
        add_items(boxes.first());
}

void SelectorListWidget::add_items(QComboBox* widget) {
    if (table.isEmpty()) {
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
    box->addItem(default_text);
    add_items(box);
    auto* item = new QListWidgetItem(selector_list);
    item->setSizeHint(box->sizeHint());
    selector_list->setItemWidget(item, box);
    return box;
}

QVector<MyComboBox*> SelectorListWidget::selectors() const {
    QVector<MyComboBox*> boxes;
    for (int i = 0; i < selector_list->count(); ++i) {
        if (auto* box = qobject_cast<MyComboBox*>(selector_list->itemWidget(selector_list->item(i))))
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
            parsed = names.is_array();
        } catch (const nlohmann::json::exception&) {
            parsed = false;
        }
    }
    if (!parsed) {
        // Nothing stored (or nothing readable): one selector showing the default text.
        MyComboBox* box = add_selector();
        box->setCurrentIndex(0);
    } else {
        for (const ordered_json& element : names) {
            const QString name = stored_name(element);
            MyComboBox* box = add_selector();
            if (editable_) {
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
