#include "verify/verify_keys.h"

#include <QByteArray>
#include <QStringView>

#include <functional>
#include <string_view>

namespace verify {

quint64 path_key(const QString& path) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(path.constData()),
                                                          static_cast<std::size_t>(path.size()) * 2));
}

quint64 fold_key(const QString& path) {
    for (const QChar c : path)
        if (c.unicode() >= 0x80)
            return path_key(path.toCaseFolded().normalized(QString::NormalizationForm_C));
    return path_key(path.toLower());
}

Digest digest_from_hex(const char* hex) {
    Digest digest{};
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    return digest;
}

QString digest_hex(const Digest& digest) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<int>(digest.size())).toHex());
}

PathForm path_form(const QString& path) {
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
        (path.size() > 1 && path[1] == QLatin1Char(':')))
        return PathForm::outside;
    int depth = 0;
    int parts = 0;
    bool plain = true;
    bool in_data = false;
    for (int start = 0, end = 0; start <= path.size(); start = end + 1) {
        end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView part = QStringView(path).mid(start, end - start);
        if (part == QLatin1String("..")) {
            if (--depth < 0)
                return PathForm::outside;
            plain = false;
        } else if (part.isEmpty() || part == QLatin1String(".")) {
            plain = false;
        } else {
            ++depth;
        }
        if (parts++ == 0)
            in_data = part == QLatin1String("data");
    }
    return plain && parts > 1 && in_data ? PathForm::payload : PathForm::not_payload;
}

} // namespace verify
