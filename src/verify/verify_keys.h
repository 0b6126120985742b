#pragma once
// What a package verification holds of each path and checksum: paths as 64-bit hashes of their bytes (two
// different paths of one package sharing a hash is vanishingly unlikely even for millions of files),
// checksums as their bytes; how a manifest line and its path stand to their bag; and the printable form of
// a name whatever bytes it holds.
//
// Names are compared as the bytes the file system holds: a name that is not valid UTF-8 is neither decoded
// nor replaced, so two names never meet unless their bytes do.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <array>

namespace verify {

inline const QByteArray bagit_name = QByteArrayLiteral("bagit.txt");
inline const QByteArray baginfo_name = QByteArrayLiteral("bag-info.txt");
// The name of bag-info.txt before version 0.96.
inline const QByteArray old_baginfo_name = QByteArrayLiteral("package-info.txt");
inline const QByteArray fetch_name = QByteArrayLiteral("fetch.txt");
inline const QByteArray md5_manifest = QByteArrayLiteral("manifest-md5.txt");
inline const QByteArray md5_tag_manifest = QByteArrayLiteral("tagmanifest-md5.txt");

enum class Algorithm : quint8 { md5, sha1, sha224, sha256, sha384, sha512 };

// The algorithm a manifest's name gives ("md5", "sha256", ...); false for one that is not known.
bool algorithm_from_name(const QByteArray& name, Algorithm* algorithm);
QCryptographicHash::Algorithm qt_algorithm(Algorithm algorithm);
int digest_size(Algorithm algorithm);

struct Digest {
    std::array<unsigned char, 64> bytes{};
    quint8 size = 0;
    bool operator==(const Digest& other) const {
        return size == other.size && std::equal(bytes.begin(), bytes.begin() + size, other.bytes.begin());
    }
    bool operator!=(const Digest& other) const { return !(*this == other); }
};

Digest digest_of(const QByteArray& result);
QString digest_hex(const Digest& digest);

quint64 path_key(const QByteArray& path);
// The key under which paths that a case-insensitive or normalising file system would take for one file meet.
// A name that is not valid UTF-8 meets only the names whose bytes differ from it by ASCII case.
quint64 fold_key(const QByteArray& path);

bool valid_utf8(const char* data, int size);
// The name as a line of text: valid UTF-8 as it is; bytes that are not valid UTF-8 as "\xNN"; control
// characters (NUL, line breaks, tabs, escape, DEL) as "\n", "\r", "\t", "\0" or "\xNN"; a backslash as
// "\\". No name can split, forge or cut the line it is printed on.
QString printable(const QByteArray& name);

// The path of a manifest or fetch.txt line with "%0A", "%0D" and "%25" (any case) decoded, as version 1.0
// writes line breaks and percent signs in names.
QByteArray percent_decoded(const QByteArray& path);

// A manifest line: the checksum (hexadecimal digits of the algorithm's length, any case), one or more
// blanks or tabs, and the path (a leading "./" taken off). False when the line has no such form.
bool parse_manifest_line(const QByteArray& line, Algorithm algorithm, Digest* digest, QByteArray* path);

enum class PathForm {
    payload,    // a plain path inside the bag's data/ directory
    outside,    // absolute, or climbing out of the bag
    not_payload // inside the bag, but not a plain payload path (a tag file, "..", "." or empty parts)
};
PathForm path_form(const QByteArray& path);

} // namespace verify
