#pragma once
// Lines of a package file, read in blocks; a line ends at "\n", "\r" or "\r\n". Lines longer than
// `longest_line` are cut there: no manifest path comes near it.
//
// Tag files are read in the encoding their bag declares: UTF-8 and US-ASCII as they are (a name that is not
// valid UTF-8 keeps its bytes), ISO-8859-1 and UTF-16 (with its byte-order mark, or little- or big-endian
// as named) turned into UTF-8. A UTF-8 byte-order mark at the start is passed over.

#include <QByteArray>

#include <cstddef>
#include <vector>

class PackageFile;

enum class TagEncoding { utf8, latin1, utf16, utf16le, utf16be, unknown };

// The encoding a Tag-File-Character-Encoding value names (any case; "UTF-8", "ISO-8859-1", "UTF-16", ...).
TagEncoding tag_encoding(const QByteArray& name);

class LineReader {
public:
    static constexpr int longest_line = 1 << 20;

    explicit LineReader(PackageFile& file, TagEncoding encoding = TagEncoding::utf8);

    // False at the end of the file or on a read error (failed() tells which).
    bool next(QByteArray& line);
    bool failed() const { return failed_; }
    // The number of the line last read, counted from 1.
    int number() const { return number_; }

private:
    // The next block of the file as UTF-8 into buffer_; the number of bytes, 0 at the end, -1 on an error.
    qint64 fill();

    PackageFile& file_;
    TagEncoding encoding_;
    std::vector<char> buffer_;
    std::vector<char> raw_;
    QByteArray carry_; // bytes of a UTF-16 unit or pair cut by the end of a block
    bool first_block_ = true;
    bool big_endian_ = true;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool skip_lf_ = false;
    bool failed_ = false;
    int number_ = 0;
};
