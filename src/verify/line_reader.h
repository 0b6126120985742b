#pragma once
// Lines of a package file, read in blocks; a line ends at "\n", "\r" or "\r\n". Lines longer than
// `longest_line` are cut there: no manifest path comes near it.

#include <QByteArray>

#include <cstddef>
#include <vector>

class PackageFile;

class LineReader {
public:
    static constexpr int longest_line = 1 << 20;

    explicit LineReader(PackageFile& file);

    // False at the end of the file or on a read error (failed() tells which).
    bool next(QByteArray& line);
    bool failed() const { return failed_; }
    // The number of the line last read, counted from 1.
    int number() const { return number_; }

private:
    PackageFile& file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool skip_lf_ = false;
    bool failed_ = false;
    int number_ = 0;
};
