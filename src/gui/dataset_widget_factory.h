#pragma once
// Dataset widgets by class name, and the class of each data type's rows.

#include <QDateTime>
#include <QString>
#include <QStringList>

class BaseDataWidget;
class MainWindowLink;
class QIcon;
class QWidget;

// A new widget of the named class ("GRAVWidget", "MAGWidget", "NAVWidget", "BATHWidget", "WCSDWidget",
// "AncillaryWidget" or "BaseDataWidget"); any other name gives a BaseDataWidget.
BaseDataWidget* create_dataset_widget(const QString& class_name, const QDateTime& date,
                                      const QIcon& remove_icon, MainWindowLink* main,
                                      QWidget* parent = nullptr);

// The class of the rows of a data type (by dataset_form: "GRAVWidget" for "Gravity", ...; "BaseDataWidget"
// for a data type without fields of its own).
QString dataset_widget_class(const QString& data_type);

// The class names create_dataset_widget knows, BaseDataWidget included.
QStringList dataset_widget_classes();
