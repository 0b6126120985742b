#pragma once
// How the packing worker reports to the window: status texts, the several-raw-datasets question, the error
// that ended a run, and a file that keeps failing to copy. The bytes copied so far are a counter that the
// copying threads add to as they go, read by whoever shows the progress whenever it likes.

#include <QObject>
#include <QString>

#include <atomic>

class PackingSignals : public QObject {
    Q_OBJECT
public:
    // Bytes of source files copied into the package in this run, counted chunk by chunk as they are hashed;
    // an attempt that fails takes back what it counted.
    std::atomic<qint64> bytes_copied{0};

Q_SIGNALS:
    void update(const QString& text);
    void multi_raw(const QString& message);
    void packing_error(const QString& error);
    void copy_error(const QString& source, const QString& error);
};
