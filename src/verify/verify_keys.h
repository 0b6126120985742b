#pragma once
// What a package verification holds of each path and checksum: paths as 64-bit hashes of their text (two
// different paths of one package sharing a hash is vanishingly unlikely even for millions of files), MD5
// checksums as their 16 bytes, and how a manifest path stands to its bag.

#include <QString>

#include <array>

namespace verify {

constexpr int md5_length = 32;
inline const QString manifest_name = QStringLiteral("manifest-md5.txt");
inline const QString tag_manifest_name = QStringLiteral("tagmanifest-md5.txt");
inline const QString bagit_name = QStringLiteral("bagit.txt");
inline const QString baginfo_name = QStringLiteral("bag-info.txt");

using Digest = std::array<unsigned char, 16>;

quint64 path_key(const QString& path);
// The key under which paths that a case-insensitive or normalising file system would take for one file meet.
quint64 fold_key(const QString& path);

// From the 32 lower-case hex digits at `hex` (a manifest line's checksum, already checked).
Digest digest_from_hex(const char* hex);
QString digest_hex(const Digest& digest);

enum class PathForm {
    payload,    // a plain path inside the bag's data/ directory
    outside,    // absolute, or climbing out of the bag
    not_payload // inside the bag, but not a plain payload path (a tag file, "..", "." or empty parts)
};
PathForm path_form(const QString& path);

} // namespace verify
