#pragma once
// How the packing worker reports to the window: status texts, the several-raw-datasets question, the error
// that ended a run, and a file that keeps failing to copy.

#include <QObject>
#include <QString>

class PackingSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void update(const QString& text);
    void multi_raw(const QString& message);
    void packing_error(const QString& error);
    void copy_error(const QString& source, const QString& error);
};
