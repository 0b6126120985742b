/*
 * Turns the common dataset row into the one for ancillary data by rewording its prompts, hiding
 * the processing level and fixing the status written to the record.
 */
#include "gui/ancillary_widget.h"

#include "gui/my_combo_box.h"
#include "gui/section_expand_button.h"
#include "records/placeholders.h"

#include <QLabel>
#include <QRadioButton>

AncillaryWidget::AncillaryWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
                                 QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    // Index 0 still counts as nothing chosen, whatever its text.
    instrument->setItemText(0, placeholder::ancillary_kind);
    data_label->setText(QStringLiteral("Path to Files"));
    comment_heading->setText(QStringLiteral("Provide Ancillary Data Details"));
    for (QRadioButton* button : {raw_button, processed_button, products_button})
        button->hide();
}

QString AncillaryWidget::record_status() const {
    return QStringLiteral("Raw");
}
