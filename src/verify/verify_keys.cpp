/*
 * Reduces checksums, manifest lines and path bytes to forms that can be compared, looked up and
 * printed. One table ties each algorithm to its name, its Qt counterpart and its digest length,
 * and that length decides where parse_manifest_line expects a checksum to end. One UTF-8 scanner
 * serves both the key and the printing code, so they agree on which names count as text. Nothing
 * is kept between calls.
 */
#include "verify/verify_keys.h"

#include <QStringList>

#include <functional>
#include <string_view>

namespace verify {

namespace {

struct AlgorithmInfo {
    const char* name;
    Algorithm algorithm;
    QCryptographicHash::Algorithm qt;
    int size;
};

// Row order has to match the order of the Algorithm enum, since qt_algorithm and digest_size use
// the enum value as an index: sha256 has value 3, picks the fourth row and gives 32 bytes.
constexpr AlgorithmInfo algorithms[] = {
    {"md5", Algorithm::md5, QCryptographicHash::Md5, 16},
    {"sha1", Algorithm::sha1, QCryptographicHash::Sha1, 20},
    {"sha224", Algorithm::sha224, QCryptographicHash::Sha224, 28},
    {"sha256", Algorithm::sha256, QCryptographicHash::Sha256, 32},
    {"sha384", Algorithm::sha384, QCryptographicHash::Sha384, 48},
    {"sha512", Algorithm::sha512, QCryptographicHash::Sha512, 64},
};

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not one.
int utf8_sequence(const unsigned char* p, int left) {
    // The first byte is read before `left` is looked at, so callers must pass at least one byte,
    // as both scanning loops below do.
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int length = 0;
    unsigned int value = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        value = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        value = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3f);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. The bytes ed a0 80 add up as
    // 0xd, 0x360, 0xd800 and are refused here.
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10ffff)) ||
        (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}

} // namespace

bool algorithm_from_name(const QByteArray& name, Algorithm* algorithm) {
    for (const AlgorithmInfo& info : algorithms)
        if (name == info.name) {
            *algorithm = info.algorithm;
            return true;
        }
    return false;
}

QCryptographicHash::Algorithm qt_algorithm(Algorithm algorithm) {
    return algorithms[static_cast<int>(algorithm)].qt;
}

int digest_size(Algorithm algorithm) {
    return algorithms[static_cast<int>(algorithm)].size;
}

Digest digest_of(const QByteArray& result) {
    Digest digest;
    digest.size = static_cast<quint8>(std::min<int>(result.size(), 64));
    std::copy(result.constData(), result.constData() + digest.size, digest.bytes.begin());
    return digest;
}

QString digest_hex(const Digest& digest) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.bytes.data()), digest.size).toHex());
}

quint64 path_key(const QByteArray& path) {
    // std::hash promises equal results only within one run of the program, so these keys are not
    // fit for storing in a file.
    return std::hash<std::string_view>{}(
        std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
}

quint64 fold_key(const QByteArray& path) {
    bool ascii = true;
    for (const char c : path)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Folding comes before composing: "É" as one character and "E" with a combining acute accent
    // both end as U+00E9 and share a key.
    if (!ascii && valid_utf8(path.constData(), path.size()))
        return path_key(
            QString::fromUtf8(path).toCaseFolded().normalized(QString::NormalizationForm_C).toUtf8());
    // ASCII names and names that are not valid UTF-8 come here. For ASCII this gives the same
    // bytes as the Unicode branch would, so the shortcut does not separate matching names.
    QByteArray lower = path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return path_key(lower);
}

bool valid_utf8(const char* data, int size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (int i = 0; i < size;) {
        const int length = utf8_sequence(p + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString printable(const QByteArray& name) {
    QByteArray out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.constData());
    const int size = name.size();
    const auto hex = [&out](unsigned char c) {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    for (int i = 0; i < size;) {
        const unsigned char c = p[i];
        // Doubling the backslash keeps a name with a real line break ("\n") apart from one that
        // holds a backslash and an n ("\\n").
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7f) {
            hex(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const int length = utf8_sequence(p + i, size - i);
            // C1 control characters (U+0080 to U+009F) are escaped like the others.
            if (length == 2 && c == 0xc2 && p[i + 1] < 0xa0) {
                hex(p[i]);
                hex(p[i + 1]);
                i += 2;
                continue;
            }
            // Only the offending byte is escaped and the scan resumes right after it, so the bytes
            // ff 41 print as "\xffA".
            if (length == 0) {
                hex(c);
            } else {
                out.append(name.constData() + i, length);
                i += length;
                continue;
            }
        }
        ++i;
    }
    return QString::fromUtf8(out);
}

QByteArray percent_decoded(const QByteArray& path) {
    if (!path.contains('%'))
        return path;
    QByteArray out;
    out.reserve(path.size());
    for (int i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            const QByteArray code = path.mid(i + 1, 2).toUpper();
            // Exactly three codes are decoded, in one pass: "%20" stays as it is, and "%250A"
            // becomes "%0A" rather than a line break, because decoded bytes are not looked at
            // again.
            if (code == "0A" || code == "0D" || code == "25") {
                out += static_cast<char>(hex_value(code[0]) * 16 + hex_value(code[1]));
                i += 2;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

bool parse_manifest_line(const QByteArray& line, Algorithm algorithm, Digest* digest, QByteArray* path) {
    const int length = 2 * digest_size(algorithm);
    // A sha256 checksum takes 64 digits, so the shortest line is 66 bytes: digits, one blank, one
    // byte of path. The size test comes first because it also keeps the digit reads below inside
    // the line.
    if (line.size() <= length + 1 || (line[length] != ' ' && line[length] != '\t'))
        return false;
    // From here on a false result can leave the digest or path partly filled; they count only when
    // the call returns true.
    digest->size = static_cast<quint8>(length / 2);
    for (int i = 0; i < length; i += 2) {
        const int high = hex_value(line[i]);
        const int low = hex_value(line[i + 1]);
        if (high < 0 || low < 0)
            return false;
        digest->bytes[static_cast<std::size_t>(i / 2)] = static_cast<unsigned char>(high * 16 + low);
    }
    int start = length;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    if (start >= line.size())
        return false;
    *path = line.mid(start);
    while (path->startsWith("./"))
        path->remove(0, 2);
    return !path->isEmpty();
}

PathForm path_form(const QByteArray& path) {
    if (path.startsWith('/') || path.startsWith('\\') || (path.size() > 1 && path[1] == ':'))
        return PathForm::outside;
    int depth = 0;
    int parts = 0;
    bool plain = true;
    bool in_data = false;
    // Running up to and including path.size() lets an empty last part be seen, so "data/" has two
    // parts and is not plain.
    for (int start = 0, end = 0; start <= path.size(); start = end + 1) {
        end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArray part = QByteArray::fromRawData(path.constData() + start, end - start);
        if (part == "..") {
            // "data/../../x" takes depth through 1, 0 and -1 and is outside; "data/../x" never
            // drops below 0 but is no longer plain.
            if (--depth < 0)
                return PathForm::outside;
            plain = false;
        } else if (part.isEmpty() || part == ".") {
            plain = false;
        } else {
            ++depth;
        }
        if (parts++ == 0)
            in_data = part == "data";
    }
    return plain && parts > 1 && in_data ? PathForm::payload : PathForm::not_payload;
}

} // namespace verify
