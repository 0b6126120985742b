/*
 * Builds the main window's form, gives it its texts, and links its controls into one Tab order.
 * setupUi creates the widgets without texts, page by page, then calls retranslateUi for the texts
 * and order_focus for the Tab order; both follow the member pointers, so they work only after the
 * widgets exist. Item 0 of the record pull-downs is kept for a placeholder: setupUi adds it blank,
 * retranslateUi fills it in, and add_items replaces just the items after it.
 */
#include "gui/main_gui.h"

#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/focus_chain.h"
#include "gui/main_window_link.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "records/placeholders.h"
#include "records/reference_data.h"
#include "records/resources.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The label starts without text; retranslateUi fills it in, so a new label needs a line there too
// or it stays blank.
QLabel* make_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    return label;
}

// A delivered icon; none when its file is missing, which leaves its buttons without an icon.
QIcon delivered_icon(const char* file_name) {
    // The file is checked first because QIcon reports no error for a path it cannot load. isFile
    // is also false for a directory of that name.
    const QString path = relative_path(QStringLiteral("icons"), QLatin1String(file_name));
    return QFileInfo(path).isFile() ? QIcon(path) : QIcon();
}

} // namespace

// Works from the outside in: icons, tabs with their pages, button bar, status area, then texts and
// focus. It is meant to run once per object, since each call creates a new set of widgets and
// overwrites the member pointers. Widgets belong to their Qt parents, so nothing here is deleted
// by hand.
void Ui_Packager::setupUi(QMainWindow* window) {
    window->setObjectName(QStringLiteral("Packager"));
    window->setEnabled(true);
    window->resize(1065, 700);
    // An explicit minimum keeps the layout from imposing its own, so the window can be made
    // smaller than its contents ask for.
    window->setMinimumSize(10, 10);

    // Loaded before any page is built: the selectors, the add button and the help button are
    // handed these icons as they are created.
    help_icon = delivered_icon("help.png");
    add_icon = delivered_icon("add.png");
    remove_icon = delivered_icon("remove.png");

    main = new QWidget(window);
    main->setObjectName(QStringLiteral("main"));
    main_layout = new QVBoxLayout(main);

    tabs = new QTabWidget(main);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setTabPosition(QTabWidget::North);
    // Stretch 1 gives the tabs all spare height; the button bar and the status area are added
    // below without stretch and keep their natural height.
    main_layout->addWidget(tabs, 1);

    // Tab "Package"
    package_info = new QWidget();
    package_info->setObjectName(QStringLiteral("package_info"));
    package_layout = new QVBoxLayout(package_info);
    {
        auto* id_row = new QHBoxLayout();
        auto* cruise_column = new QVBoxLayout();
        cruise_id_label = make_label(package_info);
        cruise_id = new QLineEdit(package_info);
        cruise_id->setObjectName(QStringLiteral("cruise_id"));
        cruise_column->addWidget(cruise_id_label);
        cruise_column->addWidget(cruise_id);
        auto* segment_column = new QVBoxLayout();
        segment_id_label = make_label(package_info);
        segment_id = new QLineEdit(package_info);
        segment_id->setObjectName(QStringLiteral("segment_id"));
        segment_column->addWidget(segment_id_label);
        segment_column->addWidget(segment_id);
        package_id = new MyComboBox(package_info);
        package_id->setObjectName(QStringLiteral("package_id"));
        // Reserves item 0 for the placeholder. retranslateUi sets its text with setItemText, which
        // does nothing for an item that does not exist, and add_items clears from item 1 on. The
        // other record pull-downs follow the same rule.
        package_id->addItem(QString());
        id_row->addLayout(cruise_column, 2);
        id_row->addLayout(segment_column, 1);
        // The two columns beside it have a label above their field, so aligning to the bottom puts
        // the pull-down level with the fields. The stretches share the width at about 2:1:2.
        id_row->addWidget(package_id, 2, Qt::AlignBottom);
        package_layout->addLayout(id_row);

        cruise_id_instructions = make_label(package_info);
        cruise_id_instructions->setObjectName(QStringLiteral("cruise_id_instructions"));
        cruise_id_instructions->setWordWrap(true);
        package_layout->addWidget(cruise_id_instructions);

        destination_label = make_label(package_info);
        package_layout->addWidget(destination_label);
        auto* destination_row = new QHBoxLayout();
        destination_path = new QLineEdit(package_info);
        destination_path->setObjectName(QStringLiteral("destination_path"));
        destination_select = new QPushButton(package_info);
        destination_select->setObjectName(QStringLiteral("destination_select"));
        destination_row->addWidget(destination_path);
        destination_row->addWidget(destination_select);
        package_layout->addLayout(destination_row);

        // Rows 0 and 2 hold labels, rows 1 and 3 the controls under them. Column 0 has the ship
        // and the sea area, column 1 a port with its date. focus_order goes through this grid by
        // column, so moving a cell here means changing the order there.
        ship_grid = new QGridLayout();
        ship_label = make_label(package_info);
        ship_label->setObjectName(QStringLiteral("ship_label"));
        departure_label = make_label(package_info);
        departure_label->setObjectName(QStringLiteral("departure_label"));
        ship = new MyComboBox(package_info);
        ship->setObjectName(QStringLiteral("ship"));
        ship->addItem(QString());
        departure_port = new MyComboBox(package_info);
        departure_port->setObjectName(QStringLiteral("departure_port"));
        departure_port->addItem(QString());
        departure_date_time = new MyDateEdit(package_info);
        departure_date_time->setObjectName(QStringLiteral("departure_date_time"));
        sea_area_label = make_label(package_info);
        sea_area_label->setObjectName(QStringLiteral("sea_area_label"));
        arrival_label = make_label(package_info);
        arrival_label->setObjectName(QStringLiteral("arrival_label"));
        sea_area = new MyComboBox(package_info);
        sea_area->setObjectName(QStringLiteral("sea_area"));
        sea_area->addItem(QString());
        // The width is taken from the items present when the box is first shown; longer names
        // added after that do not widen it.
        sea_area->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
        arrival_port = new MyComboBox(package_info);
        arrival_port->setObjectName(QStringLiteral("arrival_port"));
        arrival_port->addItem(QString());
        arrival_date_time = new MyDateEdit(package_info);
        arrival_date_time->setObjectName(QStringLiteral("arrival_date_time"));

        ship_grid->addWidget(ship_label, 0, 0);
        ship_grid->addWidget(departure_label, 0, 1);
        ship_grid->addWidget(ship, 1, 0);
        auto* departure_row = new QHBoxLayout();
        departure_row->addWidget(departure_port, 1);
        departure_row->addWidget(departure_date_time);
        ship_grid->addLayout(departure_row, 1, 1);
        ship_grid->addWidget(sea_area_label, 2, 0);
        ship_grid->addWidget(arrival_label, 2, 1);
        ship_grid->addWidget(sea_area, 3, 0);
        auto* arrival_row = new QHBoxLayout();
        arrival_row->addWidget(arrival_port, 1);
        arrival_row->addWidget(arrival_date_time);
        ship_grid->addLayout(arrival_row, 3, 1);
        package_layout->addLayout(ship_grid);

        projects = new ProjectWidget(add_icon, QStringLiteral("Project"),
                                     QStringLiteral("Enter project name here or choose from drop-down menu"),
                                     package_info);
        projects->setObjectName(QStringLiteral("projects"));
        // The constructor takes only the add icon, so the remove icon is handed over separately.
        projects->set_remove_icon(remove_icon);
        package_layout->addWidget(projects, 1);

        auto* release_row = new QHBoxLayout();
        master_release_date_label = make_label(package_info);
        master_release_date_label->setObjectName(QStringLiteral("master_release_date_label"));
        // The label takes the spare width of its row; aligning its text to the right keeps it next
        // to the date field.
        master_release_date_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        master_release_date = new MyDateEdit(package_info);
        master_release_date->setObjectName(QStringLiteral("master_release_date"));
        release_row->addWidget(master_release_date_label, 1);
        release_row->addWidget(master_release_date);
        package_layout->addLayout(release_row);
    }
    // The page was created without a parent; addTab makes the tab widget its owner. The title
    // stays empty until retranslateUi looks the page up with indexOf, so the order of the addTab
    // calls alone decides the order of the tabs.
    tabs->addTab(package_info, QString());

    // Tab "People / Organizations"
    people = new QWidget();
    people->setObjectName(QStringLiteral("people"));
    people_layout = new QGridLayout(people);
    {
        auto* author_grid = new QGridLayout();
        metadataauthor_label = make_label(people);
        metadataauthor_label->setObjectName(QStringLiteral("metadataauthor_label"));
        create_new_person = new QPushButton(people);
        create_new_person->setObjectName(QStringLiteral("create_new_person"));
        create_new_organization = new QPushButton(people);
        create_new_organization->setObjectName(QStringLiteral("create_new_organization"));
        metadata_author = new MyComboBox(people);
        metadata_author->setObjectName(QStringLiteral("metadata_author"));
        metadata_author->addItem(QString());
        author_grid->addWidget(metadataauthor_label, 0, 2);
        author_grid->addWidget(create_new_person, 1, 0);
        author_grid->addWidget(create_new_organization, 1, 1);
        author_grid->addWidget(metadata_author, 1, 2);
        // The three selectors are the same class and differ in their title and placeholder. They
        // stand side by side in row 0, left to right in the order focus_order visits them.
        scientists =
            new PeopleOrgWidget(add_icon, QStringLiteral("Scientist"), placeholder::scientist, people);
        scientists->setObjectName(QStringLiteral("scientists"));
        sponsors = new PeopleOrgWidget(add_icon, QStringLiteral("Source Organization"),
                                       placeholder::source_organization, people);
        sponsors->setObjectName(QStringLiteral("sponsors"));
        funders = new PeopleOrgWidget(add_icon, QStringLiteral("Funding Organization"),
                                      placeholder::funding_organization, people);
        funders->setObjectName(QStringLiteral("funders"));
        people_layout->addWidget(scientists, 0, 0);
        people_layout->addWidget(sponsors, 0, 1);
        people_layout->addWidget(funders, 0, 2);
        // Row 0 takes the spare height, so the selectors grow with the window while the author
        // controls, which span all three columns in row 1, stay at the bottom.
        people_layout->setRowStretch(0, 1);
        people_layout->addLayout(author_grid, 1, 0, 1, 3);
    }
    tabs->addTab(people, QString());

    // Tab "Cruise Information"
    cruise_information = new QWidget();
    cruise_information->setObjectName(QStringLiteral("cruise_information"));
    {
        auto* layout = new QVBoxLayout(cruise_information);
        cruise_title_label = make_label(cruise_information);
        cruise_title = new QLineEdit(cruise_information);
        cruise_title->setObjectName(QStringLiteral("cruise_title"));
        purpose_label = make_label(cruise_information);
        purpose = new QPlainTextEdit(cruise_information);
        purpose->setObjectName(QStringLiteral("purpose"));
        description_label = make_label(cruise_information);
        cruise_description = new QPlainTextEdit(cruise_information);
        cruise_description->setObjectName(QStringLiteral("cruise_description"));
        layout->addWidget(cruise_title_label);
        layout->addWidget(cruise_title);
        layout->addWidget(purpose_label);
        layout->addWidget(purpose);
        layout->addWidget(description_label);
        layout->addWidget(cruise_description);
        auto* docs_row = new QHBoxLayout();
        docs_label = make_label(cruise_information);
        docs_label->setObjectName(QStringLiteral("docs_label"));
        docs_path = new QLineEdit(cruise_information);
        docs_path->setObjectName(QStringLiteral("docs_path"));
        docs_select = new QPushButton(cruise_information);
        docs_select->setObjectName(QStringLiteral("docs_select"));
        docs_row->addWidget(docs_label);
        docs_row->addWidget(docs_path);
        docs_row->addWidget(docs_select);
        layout->addLayout(docs_row);
    }
    tabs->addTab(cruise_information, QString());

    // Tab "Omics": holds the omics widget.
    omics_tab = new QWidget();
    omics_tab->setObjectName(QStringLiteral("omics_tab"));
    omics_layout = new QVBoxLayout(omics_tab);
    // The omics form needs more room than the window's initial size leaves for a tab: it scrolls instead of
    // squeezing its check boxes until their labels are cut.
    omics_scroll = new QScrollArea(omics_tab);
    omics_scroll->setObjectName(QStringLiteral("omics_scroll"));
    omics_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area fit the form to its viewport; scroll bars appear once the form cannot
    // shrink further. Without this the form would keep its own size in a larger window.
    omics_scroll->setWidgetResizable(true);
    // QMainWindow and MainWindowLink are separate types, so the cast is decided by the actual
    // class of the window at run time. A window that does not implement MainWindowLink gives null
    // here.
    omics = new OmicsWidget(dynamic_cast<MainWindowLink*>(window), omics_scroll);
    omics->setObjectName(QStringLiteral("omics"));
    omics_scroll->setWidget(omics);
    omics_layout->setContentsMargins(0, 0, 0, 0);
    omics_layout->addWidget(omics_scroll);
    tabs->addTab(omics_tab, QString());

    // Tab "Datasets": the add button above the dataset table.
    datasets = new QWidget();
    datasets->setObjectName(QStringLiteral("datasets"));
    datasets_layout = new QVBoxLayout(datasets);
    datasets_layout->setAlignment(Qt::AlignLeft);
    add_dataset_button = new QPushButton(datasets);
    add_dataset_button->setObjectName(QStringLiteral("add_dataset_button"));
    add_dataset_button->setIcon(add_icon);
    // The alignment keeps the button at its natural width; otherwise the column would stretch it
    // across the page. The table below takes the remaining height.
    datasets_layout->addWidget(add_dataset_button, 0, Qt::AlignLeft);
    datasets_table = new DetailsTable(datasets);
    datasets_table->setObjectName(QStringLiteral("datasets_table"));
    datasets_layout->addWidget(datasets_table, 1);
    tabs->addTab(datasets, QString());

    // Button bar
    button_container = new QWidget(main);
    button_container->setObjectName(QStringLiteral("main_buttons"));
    {
        auto* row = new QHBoxLayout(button_container);
        help_button = new QToolButton(button_container);
        help_button->setObjectName(QStringLiteral("help_button"));
        help_button->setFixedSize(27, 27);
        help_button->setIcon(help_icon);
        hide_button = new QPushButton(button_container);
        hide_button->setObjectName(QStringLiteral("hide_button"));
        io_button = new QPushButton(button_container);
        io_button->setObjectName(QStringLiteral("io_button"));
        clear_button = new QPushButton(button_container);
        clear_button->setObjectName(QStringLiteral("clear_button"));
        stop = new QPushButton(button_container);
        stop->setObjectName(QStringLiteral("stop"));
        finish_later = new QPushButton(button_container);
        finish_later->setObjectName(QStringLiteral("finish_later"));
        create_package = new QPushButton(button_container);
        create_package->setObjectName(QStringLiteral("create_package"));
        row->addWidget(help_button);
        row->addStretch(1);
        // This is the order from left to right. focus_order lists the same buttons in the same
        // order, so a new or moved button has to be changed in both places.
        for (QPushButton* button : {hide_button, io_button, clear_button, stop, finish_later, create_package})
            row->addWidget(button);
    }
    main_layout->addWidget(button_container);

    // Status area
    status_container = new QWidget(main);
    status_container->setObjectName(QStringLiteral("status_container"));
    {
        auto* column = new QVBoxLayout(status_container);
        auto* bar_row = new QHBoxLayout();
        pbar = new QProgressBar(status_container);
        pbar->setObjectName(QStringLiteral("pbar"));
        // A bar this low has no room for a percentage, so its own text is off and the label beside
        // it is there for words.
        pbar->setMaximumHeight(10);
        pbar->setTextVisible(false);
        pbar->setValue(0);
        bar_status = new QLabel(status_container);
        bar_status->setObjectName(QStringLiteral("bar_status"));
        bar_row->addWidget(pbar, 1);
        bar_row->addWidget(bar_status);
        column->addLayout(bar_row);
        status_line = new QLineEdit(status_container);
        status_line->setObjectName(QStringLiteral("status"));
        // Without a frame and read-only, the field looks like a label, yet its text can still be
        // selected with the mouse and copied.
        status_line->setFrame(false);
        status_line->setReadOnly(true);
        // Beside the status line: the way back after a dataset row with entries was removed.
        auto* line_row = new QHBoxLayout();
        line_row->setContentsMargins(0, 0, 0, 0);
        line_row->addWidget(status_line, 1);
        undo_button = new QPushButton(status_container);
        undo_button->setObjectName(QStringLiteral("undo_button"));
        // A hidden widget takes no room in the layout, so the status line has the whole row until
        // the button is shown.
        undo_button->hide();
        line_row->addWidget(undo_button);
        column->addLayout(line_row);
    }
    main_layout->addWidget(status_container);

    window->setCentralWidget(main);
    // Has to follow the creation of every control and every addTab call, because it writes through
    // the member pointers and finds the tabs by their pages.
    retranslateUi(window);
    tabs->setCurrentIndex(0);

    // The status line is read, never typed into: Tab passes it by.
    status_line->setFocusPolicy(Qt::NoFocus);
    // A scroll area takes focus by default, which would add a stop with nothing to edit before the
    // form's own controls.
    omics_scroll->setFocusPolicy(Qt::NoFocus);
    // Tab leaves the text fields for the next control instead of typing a tab into them.
    purpose->setTabChangesFocus(true);
    cruise_description->setTabChangesFocus(true);
    // Comes last because the order is collected from the finished controls, including those the
    // selectors and the omics form report themselves.
    order_focus();
}

// Builds the list afresh on each call, asking the selectors, the omics form and the dataset rows
// for their present controls. Call it only after setupUi, as it follows the member pointers.
QList<QWidget*> Ui_Packager::focus_order() const {
    // The ship grid is read by column: ship (row 1) and sea area (row 3) on the left, then the
    // departure port and date and the arrival port and date on the right.
    QList<QWidget*> order{
        tabs, cruise_id, segment_id,     package_id,          destination_path, destination_select,
        ship, sea_area,  departure_port, departure_date_time, arrival_port,     arrival_date_time};
    order += projects->focus_order();
    order.append(master_release_date);
    for (const PeopleOrgWidget* selector : {scientists, sponsors, funders})
        order += selector->focus_order();
    order += {create_new_person, create_new_organization, metadata_author};
    order += {cruise_title, purpose, cruise_description, docs_path, docs_select};
    order += focus_stops(omics);
    order.append(add_dataset_button);
    // Rows are visited from top to bottom, so the order follows a row that was moved. A row whose
    // first cell has no widget, or one that is not a BaseDataWidget, adds nothing.
    for (int row = 0; row < datasets_table->rowCount(); ++row)
        if (auto* widget = qobject_cast<BaseDataWidget*>(datasets_table->cellWidget(row, 0)))
            order += widget->focus_order();
    // The undo button is listed although it starts hidden: Tab skips hidden controls, so it
    // becomes a stop once it is shown without another call.
    order +=
        {help_button, hide_button, io_button, clear_button, stop, finish_later, create_package, undo_button};
    return order;
}

void Ui_Packager::order_focus() {
    chain_focus(focus_order());
}

// Changes texts only, so it can run again on a form in use: setItemText rewrites the placeholder
// in place and leaves the other items and the chosen one alone. Every tab title and button text
// with an access key is set here.
void Ui_Packager::retranslateUi(QMainWindow* window) {
    // The letter after "&" in a tab's or a button's text is its access key (Alt and the letter); it shows
    // underlined and is no part of the text.
    window->setWindowTitle(tr("Packager"));
    cruise_id_label->setText(tr("Cruise ID"));
    cruise_id->setToolTip(tr("Cruise ID is the archive level name. Convention is ship code, 2 number year, "
                             "and sequential cruise in "
                             "that year (ex TE1204 is the 4th cruise in 2012 on the Tessarine). If you want "
                             "to archive cruise legs "
                             "seperately, specify leg here (ex TE1204Leg1)."));
    segment_id_label->setText(tr("Segment or Leg"));
    segment_id->setToolTip(
        tr("This field is used to create unique names when creating seperate data packages "
           "from the same cruise ID (ex Leg1 or Leg2)."));
    package_id->setItemText(0, placeholder::record);
    cruise_id_instructions->setText(tr("Select existing record to update or enter new cruise ID. Enter a "
                                       "segment/leg name if creating multiple packages per cruise."));
    destination_label->setText(tr("Destination (package directory will be created automatically)"));
    // The documents button uses Y as well. The two are on different tabs, so only one is visible,
    // and only that one answers to the key.
    destination_select->setText(tr("Select Director&y"));
    ship_label->setText(tr("Ship"));
    departure_label->setText(tr("Departure Port and Date (yyyy-mon-dd)"));
    ship->setItemText(0, placeholder::ship);
    departure_port->setItemText(0, placeholder::departure_port);
    // The leading line break leaves a gap below the pull-down above. The arrival label in the same
    // grid row has one too, which keeps both labels level.
    sea_area_label->setText(tr("\nIHO Sea Area"));
    arrival_label->setText(tr("\nArrival Port and Date (yyyy-mon-dd)"));
    sea_area->setItemText(0, placeholder::sea_area);
    arrival_port->setItemText(0, placeholder::arrival_port);
    master_release_date_label->setText(tr("Default Public Release Date"));
    master_release_date->setToolTip(tr("This is the default date that data will be publicly available from "
                                       "Velmar. This can be set per dataset in the Data tab."));
    // The tab is found by its page and not by a number, so reordering the tabs cannot swap their
    // titles. The tabs use the letters P, E, R, O and D, and the bars below H, I, C, U, T, S and
    // K; buttons on a page need other letters, because tabs and bars stay visible beside them.
    tabs->setTabText(tabs->indexOf(package_info), tr("&Package"));

    metadataauthor_label->setText(tr("Metadata Author"));
    create_new_person->setText(tr("Create/Edit Peop&le"));
    create_new_organization->setText(tr("Create/Edit Or&ganizations"));
    metadata_author->setItemText(0, placeholder::metadata_author);
    tabs->setTabText(tabs->indexOf(people), tr("P&eople / Organizations"));

    cruise_title_label->setText(tr("Cruise Title"));
    purpose_label->setText(tr("\nCruise Purpose"));
    description_label->setText(tr("\nCruise Description (overview of cruise for cruise-level metadata)"));
    docs_label->setText(tr("Documents Path"));
    docs_select->setText(tr("Select Director&y"));
    tabs->setTabText(tabs->indexOf(cruise_information), tr("C&ruise Information"));

    tabs->setTabText(tabs->indexOf(omics_tab), tr("&Omics"));

    add_dataset_button->setText(tr(" &Add Additional Dataset"));
    tabs->setTabText(tabs->indexOf(datasets), tr("&Datasets"));

    // A tool button shows only its icon by default; this text appears in its place when the icon
    // file was missing.
    help_button->setText(tr("..."));
    help_button->setToolTip(tr("Opens the manual (F1)"));
    hide_button->setText(tr("&Hide Records"));
    io_button->setText(tr("&Import/Export"));
    clear_button->setText(tr("&Clear Form"));
    undo_button->setText(tr("&Undo"));
    undo_button->setToolTip(tr("Brings back the dataset row removed last (Ctrl+Z)"));
    stop->setText(tr("S&top Packaging"));
    finish_later->setText(tr("&Save For Later"));
    finish_later->setToolTip(tr("Saves the package record (Ctrl+S)"));
    create_package->setText(tr("Pac&kage Data"));
}

// Afterwards the box holds item 0 followed by the values list_items returns. The box must already
// have its placeholder: in an empty box the first value would become item 0 and survive the next
// refill. An earlier choice is lost, so a caller that wants it back has to set it again.
void Ui_Packager::add_items(const QSqlDatabase& cursor, const QString& table_name, const QString& column_name,
                            QComboBox* widget, bool unique, const QString& order_by) {
    // Always removes item 1, since the later items move up by one each time. With 4 items it runs
    // three times and stops at a count of 1; a current item that was removed ends up as item 0.
    while (widget->count() > 1)
        widget->removeItem(1);
    // The query runs after the old items are gone, so when it throws, the box is left with the
    // placeholder alone.
    widget->addItems(list_items(cursor, table_name, column_name, unique, order_by));
}
