#pragma once
// A small drive of its own for a test: a memory file system of a few hundred kilobytes mounted on a
// directory, so that a run meets a drive too small for it, or a full one. Mounting needs the rights to mount;
// where they are missing, `mounted()` is false and the test skips.

#include <QString>

class SmallDrive {
public:
    SmallDrive(const QString& directory, qint64 bytes);
    ~SmallDrive();
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return directory_; }
    // What the drive has free now.
    qint64 free_bytes() const;
    // Writes `name` until the drive is full.
    void fill(const QString& name) const;

private:
    QString directory_;
    bool mounted_ = false;
};
