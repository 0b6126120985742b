#pragma once
// Writes manifest lines into a manifest file that stays open for a whole packing run (the top bag's manifest,
// which the worker fills while the instrument bags are packed).

#include <QFile>
#include <QString>

class ManifestWriter {
public:
    // Opens the file for writing, emptying it. Throws std::runtime_error.
    void open(const QString& path);
    // One "<checksum>  <path>" line. Throws std::runtime_error for a path a manifest line cannot hold.
    void write_line(const QString& checksum, const QString& path);
    void close();
    bool is_open() const { return file_.isOpen(); }

private:
    QFile file_;
};
