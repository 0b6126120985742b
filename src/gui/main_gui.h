#pragma once
// The main window's form: every widget of the main window, its texts and its focus order.

#include <QCoreApplication>
#include <QIcon>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
class DetailsTable;
class MyComboBox;
class MyDateEdit;
class OmicsWidget;
class PeopleOrgWidget;
class ProjectWidget;

class Ui_Packager {
    Q_DECLARE_TR_FUNCTIONS(Packager)

public:
    virtual ~Ui_Packager() = default;

    // Builds the form on the window; the window must also be the MainWindowLink the widgets of the form use.
    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);

    // Refills a pull-down from one column of a table, keeping its item 0 (the placeholder): only rows whose
    // USE is 'Y', distinct values when `unique`, in the given order. Table, column and order are fixed texts
    // of the callers, never user input. Throws DatabaseError when the query fails.
    // Every control of the window in the order Tab reaches it: the tabs, the controls of each tab as the eye
    // reads them (on the Datasets tab, the add button and then each row's controls, row by row), the buttons
    // below the tabs left to right. The status line takes no focus.
    QList<QWidget*> focus_order() const;
    // Sets that order; called again whenever controls were added (dataset rows, selectors) or rows moved.
    void order_focus();

    static void add_items(const QSqlDatabase& cursor, const QString& table_name, const QString& column_name,
                          QComboBox* widget, bool unique = false,
                          const QString& order_by = QStringLiteral("ID DESC"));

    QWidget* main = nullptr;
    QVBoxLayout* main_layout = nullptr;
    QTabWidget* tabs = nullptr;

    // Tab "Package"
    QWidget* package_info = nullptr;
    QVBoxLayout* package_layout = nullptr;
    QLineEdit* cruise_id = nullptr;
    QLineEdit* segment_id = nullptr;
    MyComboBox* package_id = nullptr;
    QLabel* cruise_id_label = nullptr;
    QLabel* segment_id_label = nullptr;
    QLabel* cruise_id_instructions = nullptr;
    QLabel* destination_label = nullptr;
    QLineEdit* destination_path = nullptr;
    QPushButton* destination_select = nullptr;
    QGridLayout* ship_grid = nullptr;
    QLabel* ship_label = nullptr;
    QLabel* departure_label = nullptr;
    MyComboBox* ship = nullptr;
    MyComboBox* departure_port = nullptr;
    MyDateEdit* departure_date_time = nullptr;
    QLabel* sea_area_label = nullptr;
    QLabel* arrival_label = nullptr;
    MyComboBox* sea_area = nullptr;
    MyComboBox* arrival_port = nullptr;
    MyDateEdit* arrival_date_time = nullptr;
    ProjectWidget* projects = nullptr;
    QLabel* master_release_date_label = nullptr;
    MyDateEdit* master_release_date = nullptr;

    // Tab "People / Organizations"
    QWidget* people = nullptr;
    QGridLayout* people_layout = nullptr;
    PeopleOrgWidget* scientists = nullptr;
    PeopleOrgWidget* sponsors = nullptr;
    PeopleOrgWidget* funders = nullptr;
    QLabel* metadataauthor_label = nullptr;
    QPushButton* create_new_person = nullptr;
    QPushButton* create_new_organization = nullptr;
    MyComboBox* metadata_author = nullptr;

    // Tab "Cruise Information"
    QWidget* cruise_information = nullptr;
    QLabel* cruise_title_label = nullptr;
    QLineEdit* cruise_title = nullptr;
    QLabel* purpose_label = nullptr;
    QPlainTextEdit* purpose = nullptr;
    QLabel* description_label = nullptr;
    QPlainTextEdit* cruise_description = nullptr;
    QLabel* docs_label = nullptr;
    QLineEdit* docs_path = nullptr;
    QPushButton* docs_select = nullptr;

    // Tab "Omics"
    QWidget* omics_tab = nullptr;
    QVBoxLayout* omics_layout = nullptr;
    QScrollArea* omics_scroll = nullptr;
    OmicsWidget* omics = nullptr;

    // Tab "Datasets"
    QWidget* datasets = nullptr;
    QVBoxLayout* datasets_layout = nullptr;
    QPushButton* add_dataset_button = nullptr;
    DetailsTable* datasets_table = nullptr;

    // Button bar
    QWidget* button_container = nullptr;
    QToolButton* help_button = nullptr;
    QPushButton* hide_button = nullptr;
    QPushButton* io_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* finish_later = nullptr;
    QPushButton* create_package = nullptr;

    // Status area
    QWidget* status_container = nullptr;
    QProgressBar* pbar = nullptr;
    QLabel* bar_status = nullptr;
    QLineEdit* status_line = nullptr;
    QPushButton* undo_button = nullptr; // shown while a removed dataset row can be brought back

    QIcon help_icon;
    QIcon add_icon;
    QIcon remove_icon;
};
