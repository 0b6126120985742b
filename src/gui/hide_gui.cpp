/*
 * Builds the record window's form: one table above a Save button, both in a single column. setupUi
 * creates and configures the controls and ends with retranslateUi, which writes into controls that
 * must exist by then. The table gets its columns here, but no rows.
 */
#include "gui/hide_gui.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QMainWindow>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

void Ui_HideRecord::setupUi(QMainWindow* window) {
    window->setObjectName(QStringLiteral("HideRecord"));

    central_widget = new QWidget(window);
    central_widget->setObjectName(QStringLiteral("central_widget"));
    main_layout = new QVBoxLayout(central_widget);
    main_layout->setSpacing(10);
    main_layout->setContentsMargins(10, 10, 10, 10);

    cruise_table = new QTableWidget(central_widget);
    cruise_table->setObjectName(QStringLiteral("hide_table"));
    // Room for a few dozen records and long package names without resizing the window.
    cruise_table->setMinimumSize(420, 400);
    cruise_table->setColumnCount(3);
    cruise_table->setFocusPolicy(Qt::NoFocus);
    cruise_table->setSelectionMode(QAbstractItemView::NoSelection);
    cruise_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cruise_table->setAlternatingRowColors(true);
    cruise_table->verticalHeader()->setVisible(false);
    QHeaderView* header = cruise_table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSortIndicatorShown(true);
    // With sorting on, a row can move as soon as an item is set in the sort column, so code that
    // fills the table row by row has to switch sorting off meanwhile.
    cruise_table->setSortingEnabled(true);
    main_layout->addWidget(cruise_table);

    save_button = new QPushButton(central_widget);
    save_button->setObjectName(QStringLiteral("save_button"));
    main_layout->addWidget(save_button);

    window->setCentralWidget(central_widget);
    retranslateUi(window);
}

void Ui_HideRecord::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(tr("Show or Hide Package Records"));
    // Labels reach only columns that exist, so setColumnCount(3) has to come first.
    cruise_table->setHorizontalHeaderLabels({QString(), tr("Package Name"), tr("ID")});
    save_button->setText(tr("&Save"));
}
