/*
 * Turns a data type into a widget class name and a class name into a new widget. Both steps rest
 * on one table of makers, which also supplies the list of known names. The names returned by
 * dataset_widget_class must match the table's keys exactly, since a mismatch quietly gives a plain
 * BaseDataWidget.
 */
#include "gui/dataset_widget_factory.h"

#include "gui/ancillary_widget.h"
#include "gui/bath_widget.h"
#include "gui/grav_widget.h"
#include "gui/mag_widget.h"
#include "gui/nav_widget.h"
#include "gui/wcsd_widget.h"
#include "job/record_checks.h"

#include <functional>
#include <map>

namespace {

using Maker = std::function<BaseDataWidget*(const QDateTime&, const QIcon&, MainWindowLink*, QWidget*)>;

// Each class used here must derive from BaseDataWidget and have a constructor taking these four
// arguments.
template <typename Widget> Maker maker() {
    return [](const QDateTime& date, const QIcon& icon, MainWindowLink* main,
              QWidget* parent) -> BaseDataWidget* { return new Widget(date, icon, main, parent); };
}

// The table is built on the first call and then shared, so references into it stay valid.
const std::map<QString, Maker>& makers() {
    static const std::map<QString, Maker> table = {
        {QStringLiteral("BaseDataWidget"), maker<BaseDataWidget>()},
        {QStringLiteral("GRAVWidget"), maker<GRAVWidget>()},
        {QStringLiteral("MAGWidget"), maker<MAGWidget>()},
        {QStringLiteral("NAVWidget"), maker<NAVWidget>()},
        {QStringLiteral("BATHWidget"), maker<BATHWidget>()},
        {QStringLiteral("WCSDWidget"), maker<WCSDWidget>()},
        {QStringLiteral("AncillaryWidget"), maker<AncillaryWidget>()},
    };
    return table;
}

} // namespace

BaseDataWidget* create_dataset_widget(const QString& class_name, const QDateTime& date,
                                      const QIcon& remove_icon, MainWindowLink* main, QWidget* parent) {
    const auto found = makers().find(class_name);
    // An unknown name falls back to the BaseDataWidget entry, which must stay in the table because
    // at throws when its key is missing.
    const Maker& make =
        found != makers().end() ? found->second : makers().at(QStringLiteral("BaseDataWidget"));
    return make(date, remove_icon, main, parent);
}

QString dataset_widget_class(const QString& data_type) {
    switch (dataset_form(data_type)) {
    case DatasetForm::gravity:
        return QStringLiteral("GRAVWidget");
    case DatasetForm::magnetics:
        return QStringLiteral("MAGWidget");
    case DatasetForm::navigation:
        return QStringLiteral("NAVWidget");
    case DatasetForm::bathymetry:
        return QStringLiteral("BATHWidget");
    case DatasetForm::sonar:
        return QStringLiteral("WCSDWidget");
    case DatasetForm::ancillary:
        return QStringLiteral("AncillaryWidget");
    // A plain type leaves the switch and shares the final return with a value no case covers.
    case DatasetForm::plain:
        break;
    }
    return QStringLiteral("BaseDataWidget");
}

QStringList dataset_widget_classes() {
    QStringList names;
    // The map is ordered by key with capitals before small letters, so BATHWidget comes before
    // BaseDataWidget.
    for (const auto& entry : makers())
        names.append(entry.first);
    return names;
}
