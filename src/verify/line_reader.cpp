#include "verify/line_reader.h"

#include "verify/package_file.h"

#include <algorithm>

LineReader::LineReader(PackageFile& file) : file_(file), buffer_(65536) {}

bool LineReader::next(QByteArray& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (pos_ == end_) {
            const qint64 got = file_.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
            if (got <= 0) {
                failed_ = got < 0;
                if (any)
                    ++number_;
                return any && !failed_;
            }
            pos_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        if (skip_lf_) {
            skip_lf_ = false;
            if (buffer_[pos_] == '\n') {
                ++pos_;
                continue;
            }
        }
        std::size_t i = pos_;
        while (i < end_ && buffer_[i] != '\n' && buffer_[i] != '\r')
            ++i;
        if (line.size() < longest_line)
            line.append(buffer_.data() + pos_,
                        static_cast<int>(std::min<std::size_t>(i - pos_, longest_line)));
        any = true;
        if (i < end_) {
            skip_lf_ = buffer_[i] == '\r';
            pos_ = i + 1;
            ++number_;
            return true;
        }
        pos_ = end_;
    }
}
