#pragma once
// Amounts as the progress lines write them for people.

#include <QString>

// Bytes in decimal units, as file managers and disk makers count: "812 B", "6.0 kB", "1.9 GB".
QString bytes_text(qint64 bytes);

// A duration as "m:ss", or "h:mm:ss" from an hour on.
QString duration_text(qint64 seconds);
