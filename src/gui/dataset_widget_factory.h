#pragma once
// Dataset widgets by class name, so that the main window's map from data type to class name can create them.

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

// The class names create_dataset_widget knows, BaseDataWidget included.
QStringList dataset_widget_classes();
