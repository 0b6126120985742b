/*
 * Builds the widgets of the people editor and gives them their texts. setupUi creates the form
 * from top to bottom inside one central widget, installs that in the window and then calls
 * retranslateUi, which needs the labels and buttons to exist already. Object names are set on the
 * way, and labelled_field derives a label's name from its field's. No signals are connected and no
 * data is loaded here.
 */
#include "gui/people_org_gui.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int row_spacing = 16;   // between the rows of the form
constexpr int label_spacing = 4;  // between a label and its field
constexpr int field_spacing = 20; // between fields that share a row

// A label with its field below it, named after the field.
QVBoxLayout* labelled_field(QWidget* parent, const char* name, QLabel*& label, QLineEdit*& field) {
    // The column has no parent yet; the caller passes it to addLayout, which takes ownership.
    // label and field are references, so the caller's own pointers receive the new widgets.
    auto* column = new QVBoxLayout();
    column->setSpacing(label_spacing);
    label = new QLabel(parent);
    // For "zip" the label is named "zip_label" and the field "zip".
    label->setObjectName(QLatin1String(name) + QLatin1String("_label"));
    field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    column->addWidget(label);
    column->addWidget(field);
    return column;
}

QHBoxLayout* field_row() {
    auto* row = new QHBoxLayout();
    row->setSpacing(field_spacing);
    return row;
}

} // namespace

void Ui_PersOrgEditor::setupUi(QMainWindow* window) {
    window->setObjectName(QStringLiteral("PersOrgEditor"));

    central_widget = new QWidget(window);
    central_widget->setObjectName(QStringLiteral("central_widget"));
    central_widget->setMinimumWidth(640);
    main_layout = new QVBoxLayout(central_widget);
    main_layout->setSpacing(row_spacing);

    selector = new QComboBox(central_widget);
    selector->setObjectName(QStringLiteral("selector"));
    // The first item added to an empty combo box becomes the current one, so the selector starts
    // out blank.
    selector->addItem(QString());
    main_layout->addWidget(selector);

    main_layout->addLayout(labelled_field(central_widget, "name", name_label, name));

    // Position and organization sit in a widget of their own, so both fields and their labels can
    // be hidden or disabled together through it.
    pos_org_widget = new QWidget(central_widget);
    pos_org_widget->setObjectName(QStringLiteral("pos_org_widget"));
    {
        auto* row = field_row();
        // A layout set on a widget gets the style's margins, while a nested layout has none.
        // Without zero margins this row would be indented against the others.
        row->setContentsMargins(0, 0, 0, 0);
        row->addLayout(labelled_field(pos_org_widget, "position", position_label, position));
        row->addLayout(labelled_field(pos_org_widget, "organization", organization_label, organization));
        pos_org_widget->setLayout(row);
    }
    main_layout->addWidget(pos_org_widget);

    main_layout->addLayout(labelled_field(central_widget, "street", street_label, street));

    {
        auto* row = field_row();
        row->addLayout(labelled_field(central_widget, "city", city_label, city));
        row->addLayout(labelled_field(central_widget, "state", state_label, state));
        main_layout->addLayout(row);
    }
    {
        auto* row = field_row();
        row->addLayout(labelled_field(central_widget, "zip", zip_label, zip));
        zip->setMaximumWidth(100);
        row->addLayout(labelled_field(central_widget, "country", country_label, country));
        // The stretch of 1 gives the row's spare width to the phone field, while the postal code
        // is capped at 100 pixels.
        row->addLayout(labelled_field(central_widget, "phone", phone_label, phone), 1);
        main_layout->addLayout(row);
    }
    {
        auto* row = field_row();
        row->addLayout(labelled_field(central_widget, "email", email_label, email));
        row->addLayout(labelled_field(central_widget, "orcid", orcid_label, orcid));
        main_layout->addLayout(row);
    }
    main_layout->addLayout(labelled_field(central_widget, "uuid", uuid_label, uuid));

    {
        auto* row = field_row();
        auto* flag = new QHBoxLayout();
        flag->setSpacing(label_spacing);
        show_in_list_label = new QLabel(central_widget);
        show_in_list_label->setObjectName(QStringLiteral("show_in_list_label"));
        // Both radio buttons have central_widget as parent, which makes them exclude each other.
        // Neither is checked here, so the form starts without an answer.
        yes = new QRadioButton(central_widget);
        yes->setObjectName(QStringLiteral("yes"));
        no = new QRadioButton(central_widget);
        no->setObjectName(QStringLiteral("no"));
        flag->addWidget(show_in_list_label);
        flag->addWidget(yes);
        flag->addWidget(no);
        row->addLayout(flag);
        // The stretch takes up the free space and pushes the two buttons to the right edge.
        row->addStretch(1);
        clear_button = new QPushButton(central_widget);
        clear_button->setObjectName(QStringLiteral("clear_button"));
        clear_button->setFixedWidth(100);
        save_button = new QPushButton(central_widget);
        save_button->setObjectName(QStringLiteral("save_button"));
        save_button->setFixedWidth(100);
        row->addWidget(clear_button);
        row->addWidget(save_button);
        main_layout->addLayout(row);
    }

    window->setCentralWidget(central_widget);
    retranslateUi(window);
}

void Ui_PersOrgEditor::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(tr("People Editor"));
    name_label->setText(tr("Name (First Last)"));
    position_label->setText(tr("Position"));
    organization_label->setText(tr("Organization"));
    street_label->setText(tr("Street"));
    city_label->setText(tr("City"));
    state_label->setText(tr("State/Administrative Area"));
    zip_label->setText(tr("Postal Code"));
    country_label->setText(tr("Country"));
    // This is a default value rather than a caption: the form starts with the country filled in.
    country->setText(tr("USA"));
    phone_label->setText(tr("Phone"));
    email_label->setText(tr("Email"));
    orcid_label->setText(tr("ORCID ID"));
    uuid_label->setText(tr("UUID (automatically generated when you click save)"));
    show_in_list_label->setText(tr("Display in pull-down lists: "));
    // The ampersand marks the letter that works as a shortcut with Alt: Y, N, C and S, each
    // different within this form.
    yes->setText(tr(" &Yes"));
    no->setText(tr("&No"));
    clear_button->setText(tr("&Clear"));
    save_button->setText(tr("&Save"));
}
