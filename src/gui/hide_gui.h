#pragma once
// The form of the window that shows or hides package records: the table of records and the Save button.

#include <QCoreApplication>

class QMainWindow;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

class Ui_HideRecord {
    Q_DECLARE_TR_FUNCTIONS(HideRecord)

public:
    virtual ~Ui_HideRecord() = default;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);

    QWidget* central_widget = nullptr;
    QVBoxLayout* main_layout = nullptr;
    QTableWidget* cruise_table = nullptr;
    QPushButton* save_button = nullptr;
};
