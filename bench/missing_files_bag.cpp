#include "missing_files_bag.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

bool missing_files_bag(const QString& dir, int count) {
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir + QStringLiteral("/data")))
        return false;
    QFile declaration(dir + QStringLiteral("/bagit.txt"));
    QFile manifest(dir + QStringLiteral("/manifest-md5.txt"));
    if (!declaration.open(QIODevice::WriteOnly) || !manifest.open(QIODevice::WriteOnly))
        return false;
    declaration.write("BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n");
    QByteArray block;
    for (int i = 0; i < count; ++i) {
        block += "d41d8cd98f00b204e9800998ecf8427e  data/gone/" + QByteArray::number(i / 1000) + "/file" +
                 QByteArray::number(i) + ".dat\n";
        if (block.size() > (1 << 20)) {
            manifest.write(block);
            block.clear();
        }
    }
    return manifest.write(block) == block.size();
}
