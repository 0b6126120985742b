#pragma once
// The form of the people and organization editor: the entry selector, the contact fields, the display flag
// and the Clear and Save buttons. The window sets the texts that depend on what it edits (people or
// organizations).

#include <QCoreApplication>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;

class Ui_PersOrgEditor {
    Q_DECLARE_TR_FUNCTIONS(PersOrgEditor)

public:
    virtual ~Ui_PersOrgEditor() = default;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);

    QWidget* central_widget = nullptr;
    QVBoxLayout* main_layout = nullptr;

    QComboBox* selector = nullptr;

    QLabel* name_label = nullptr;
    QLineEdit* name = nullptr;

    // Position and organization: people only.
    QWidget* pos_org_widget = nullptr;
    QLabel* position_label = nullptr;
    QLineEdit* position = nullptr;
    QLabel* organization_label = nullptr;
    QLineEdit* organization = nullptr;

    QLabel* street_label = nullptr;
    QLineEdit* street = nullptr;
    QLabel* city_label = nullptr;
    QLineEdit* city = nullptr;
    QLabel* state_label = nullptr;
    QLineEdit* state = nullptr;
    QLabel* zip_label = nullptr;
    QLineEdit* zip = nullptr;
    QLabel* country_label = nullptr;
    QLineEdit* country = nullptr;
    QLabel* phone_label = nullptr;
    QLineEdit* phone = nullptr;
    QLabel* email_label = nullptr;
    QLineEdit* email = nullptr;
    QLabel* orcid_label = nullptr;
    QLineEdit* orcid = nullptr;
    QLabel* uuid_label = nullptr;
    QLineEdit* uuid = nullptr;

    QLabel* show_in_list_label = nullptr;
    QRadioButton* yes = nullptr;
    QRadioButton* no = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* save_button = nullptr;
};
