/*
 * Keeps fixed-size records in temporary files behind a small write buffer. RecordBytes collects
 * records in pending_ and writes them out in blocks, asking SpillPlace for a file at the first
 * write; SpillPlace in turn makes its directory at the first file. Any failure is stored in the
 * shared place, after which the other record sets stop too. Readers of a stream see a failed read
 * as an early end, so the place has to be checked before a result is believed.
 */
#include "verify/record_spill.h"

#include <QDir>
#include <QFileInfo>

namespace verify {

namespace {

// Written in pieces of this size.
constexpr std::size_t write_block = 256 * 1024;

} // namespace

SpillPlace::SpillPlace(const QString& parent, std::atomic<bool>* failed_flag)
    : parent_(parent.isEmpty() ? QDir::tempPath() : parent), failed_flag_(failed_flag) {}

SpillPlace::~SpillPlace() = default;

std::unique_ptr<QFile> SpillPlace::new_file() {
    if (failed())
        return nullptr;
    if (!dir_) {
        if (parent_.isEmpty()) {
            // The system's temporary directory (TMPDIR) does not exist: the file system's root is no place.
            fail(
                QStringLiteral("The verification's temporary files cannot be made in \"%1\": No such file or "
                               "directory")
                    .arg(qEnvironmentVariable("TMPDIR")));
            return nullptr;
        }
        dir_ = std::make_unique<QTemporaryDir>(parent_ + QStringLiteral("/orvelle-verify-XXXXXX"));
        if (!dir_->isValid()) {
            fail(QStringLiteral("The verification's temporary files cannot be made in \"%1\": %2")
                     .arg(QDir::toNativeSeparators(parent_), dir_->errorString()));
            return nullptr;
        }
    }
    // Names are just counted up ("1", "2", ...), which is enough because the directory belongs to
    // this place alone.
    auto file = std::make_unique<QFile>(dir_->filePath(QString::number(++files_)));
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail(QStringLiteral("The verification's temporary files cannot be made in \"%1\": %2")
                 .arg(QDir::toNativeSeparators(dir_->path()), file->errorString()));
        return nullptr;
    }
    return file;
}

void SpillPlace::fail(const QString& text) {
    // The first failure is kept, as later ones tend to follow from it.
    if (failed_.load())
        return;
    // The text is set before the flag: error() looks at the flag first, so it does not return a
    // text still being written.
    error_ = text;
    failed_.store(true);
    if (failed_flag_)
        failed_flag_->store(true);
}

QString SpillPlace::error() const {
    return failed() ? error_ : QString();
}

RecordBytes::RecordBytes(SpillPlace* place, std::size_t record_size)
    : place_(place), record_size_(record_size) {}

RecordBytes::~RecordBytes() {
    if (file_)
        file_->remove(); // its disk space back at once, not only when the run ends
}

bool RecordBytes::append(const void* records, std::size_t count) {
    if (place_->failed())
        return false;
    const char* bytes = static_cast<const char*>(records);
    pending_.insert(pending_.end(), bytes, bytes + count * record_size_);
    // The buffer is written once it reaches the block size. With 40-byte records added singly that
    // is at the 6554th, at 262160 bytes, so a block always ends on a whole record.
    return pending_.size() < write_block || write_pending();
}

bool RecordBytes::write_pending() {
    if (pending_.empty())
        return true;
    if (!file_) {
        file_ = place_->new_file();
        if (!file_)
            return false;
    }
    // read() moves the position of the same file, so each write first seeks to the end of the
    // records already written.
    if (!file_->seek(static_cast<qint64>(written_ * record_size_)) ||
        file_->write(pending_.data(), static_cast<qint64>(pending_.size())) !=
            static_cast<qint64>(pending_.size())) {
        place_->fail(QStringLiteral("The verification's temporary files cannot be written in \"%1\": %2")
                         .arg(QDir::toNativeSeparators(QFileInfo(*file_).path()), file_->errorString()));
        // Frees the memory and takes the lost records out of size() again.
        pending_.clear();
        return false;
    }
    // Counted only after the whole write succeeded, so written_ never covers records that are not
    // in the file.
    written_ += pending_.size() / record_size_;
    pending_.clear();
    return true;
}

bool RecordBytes::read(quint64 first, void* out, std::size_t count) {
    // A range beyond the records added gives false without failing the place.
    if (place_->failed() || first + count > size())
        return false;
    // Records still in memory are written out first, so that one read from the file covers the
    // range even where it spans both. With 100 records written and 20 pending, reading 10 from
    // record 95 on writes the 20 first.
    if (first + count > written_ && !write_pending())
        return false;
    const qint64 length = static_cast<qint64>(count * record_size_);
    // A short read counts as a failure as well: the range was checked above, so all its bytes
    // should be there.
    if (!file_->seek(static_cast<qint64>(first * record_size_)) ||
        file_->read(static_cast<char*>(out), length) != length) {
        place_->fail(QStringLiteral("The verification's temporary files cannot be read in \"%1\": %2")
                         .arg(QDir::toNativeSeparators(QFileInfo(*file_).path()), file_->errorString()));
        return false;
    }
    return true;
}

} // namespace verify
