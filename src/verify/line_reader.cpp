/*
 * Turns the bytes of a tag file into lines of UTF-8. next() scans buffer_ between pos_ and end_
 * and calls fill() once that range is used up; fill() reads a block, decodes it where the encoding
 * needs it and returns its length. What crosses a block boundary is kept in members: undecoded
 * UTF-16 bytes in carry_, a "\r" that a "\n" may still follow in skip_lf_. The reader borrows the
 * PackageFile, which has to outlive it.
 */
#include "verify/line_reader.h"

#include "verify/package_file.h"

#include <algorithm>

namespace {

constexpr std::size_t block_size = 65536;

// Appends one code point in one to four bytes. U+00E9 gives c3 a9 and U+20AC gives e2 82 ac: the
// lead byte holds the top bits, each later byte six more.
void append_utf8(std::vector<char>& out, unsigned int code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

} // namespace

TagEncoding tag_encoding(const QByteArray& name) {
    const QByteArray lower = name.trimmed().toLower();
    if (lower == "utf-8" || lower == "utf8" || lower == "us-ascii" || lower == "ascii")
        return TagEncoding::utf8;
    if (lower == "iso-8859-1" || lower == "iso8859-1" || lower == "latin1" || lower == "latin-1" ||
        lower == "iso_8859-1")
        return TagEncoding::latin1;
    if (lower == "utf-16" || lower == "utf16")
        return TagEncoding::utf16;
    if (lower == "utf-16le")
        return TagEncoding::utf16le;
    if (lower == "utf-16be")
        return TagEncoding::utf16be;
    // fill() passes the bytes of an unknown encoding through as it does for UTF-8, so a caller
    // that wants to refuse one has to check for it.
    return TagEncoding::unknown;
}

LineReader::LineReader(PackageFile& file, TagEncoding encoding)
    : file_(file), encoding_(encoding), buffer_(block_size) {
    // Plain UTF-16 starts as big-endian, which holds unless a byte-order mark says otherwise.
    big_endian_ = encoding != TagEncoding::utf16le;
}

qint64 LineReader::fill() {
    if (encoding_ == TagEncoding::utf8 || encoding_ == TagEncoding::unknown) {
        qint64 got = file_.read(buffer_.data(), static_cast<qint64>(block_size));
        if (got > 0 && first_block_ && got >= 3 && buffer_[0] == '\xef' && buffer_[1] == '\xbb' &&
            buffer_[2] == '\xbf') {
            std::copy(buffer_.begin() + 3, buffer_.begin() + got, buffer_.begin());
            got -= 3;
            // A block of nothing but the mark must not return 0, which next() takes for the end of
            // the file.
            if (got == 0)
                got = file_.read(buffer_.data(), static_cast<qint64>(block_size));
        }
        first_block_ = false;
        return got;
    }
    raw_.resize(block_size);
    for (;;) {
        const qint64 got = file_.read(raw_.data(), static_cast<qint64>(block_size));
        if (got <= 0)
            return got;
        buffer_.clear();
        const auto* p = reinterpret_cast<const unsigned char*>(raw_.data());
        if (encoding_ == TagEncoding::latin1) {
            // ISO-8859-1 bytes equal their code points, so none depends on a neighbour and nothing
            // is carried over. The result can be twice as long as the block read.
            for (qint64 i = 0; i < got; ++i)
                append_utf8(buffer_, p[i]);
            return static_cast<qint64>(buffer_.size());
        }
        QByteArray bytes = carry_ + QByteArray(raw_.data(), static_cast<int>(got));
        carry_.clear();
        int i = 0;
        // With only one byte so far the flag stays set: the byte goes to carry_ and the mark is
        // looked for again once the next block has joined it.
        if (first_block_ && bytes.size() >= 2) {
            const auto b0 = static_cast<unsigned char>(bytes[0]);
            const auto b1 = static_cast<unsigned char>(bytes[1]);
            if ((b0 == 0xfe && b1 == 0xff) || (b0 == 0xff && b1 == 0xfe)) {
                // Only plain UTF-16 takes its byte order from the mark; a named order stands, and
                // the mark is just passed over.
                if (encoding_ == TagEncoding::utf16)
                    big_endian_ = b0 == 0xfe;
                i = 2;
            }
            first_block_ = false;
        }
        const auto unit = [&](int at) {
            const auto a = static_cast<unsigned char>(bytes[at]);
            const auto b = static_cast<unsigned char>(bytes[at + 1]);
            return big_endian_ ? (a << 8 | b) : (b << 8 | a);
        };
        // Stops with at most three bytes left: a lone byte, or a high surrogate with none or one
        // byte of its partner.
        while (i + 1 < bytes.size()) {
            const unsigned int code = static_cast<unsigned int>(unit(i));
            if (code >= 0xd800 && code <= 0xdbff) {
                if (i + 3 >= bytes.size())
                    break; // the pair's second half is in the next block
                const unsigned int low = static_cast<unsigned int>(unit(i + 2));
                if (low >= 0xdc00 && low <= 0xdfff) {
                    // Each half of a pair gives ten bits: d83d de00 becomes 0x10000 + (0x3d << 10)
                    // + 0x200 = 0x1f600.
                    append_utf8(buffer_, 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00));
                    i += 4;
                    continue;
                }
                // Only the unpaired high half is replaced. The unit after it is decoded by itself
                // in the next round, so a line end there is not lost.
                append_utf8(buffer_, 0xfffd);
            } else if (code >= 0xdc00 && code <= 0xdfff) {
                append_utf8(buffer_, 0xfffd);
            } else {
                append_utf8(buffer_, code);
            }
            i += 2;
        }
        carry_ = bytes.mid(i);
        // A block may yield no text, for example when it holds just the mark. Reading goes on
        // then, since 0 would mean the end.
        if (!buffer_.empty())
            return static_cast<qint64>(buffer_.size());
    }
}

bool LineReader::next(QByteArray& line) {
    line.clear();
    // Tells an empty last piece from no line at all: text without a final line end still counts as
    // a line, while nothing is reported after a final "\n".
    bool any = false;
    for (;;) {
        if (pos_ == end_) {
            const qint64 got = fill();
            if (got <= 0) {
                failed_ = got < 0;
                if (any)
                    ++number_;
                // After a read error the partial line is not handed on as a result, though number_
                // already counts it.
                return any && !failed_;
            }
            pos_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        // The "\n" of a "\r\n" is dropped only when the next line is asked for, as it may be the
        // first byte of the next block. The loop then starts again because that "\n" may also have
        // been the block's last byte.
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
        // Once the line is full, further pieces are dropped but still scanned up to the line end,
        // so the next call starts at a real line and the numbers stay right.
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
