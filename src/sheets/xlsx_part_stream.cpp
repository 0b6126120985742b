/*
 * Reads one part of the zip archive as XML without unpacking it whole. next() asks the parser for
 * a token, and when the parser runs dry, feed() decompresses another piece and counts it against
 * the size limits. The helpers for children, skipping and text are loops over next(), so they all
 * share its position and have to be called in document order. Archive errors, malformed XML and
 * passed limits all leave through fail() as an XlsxError.
 */
#include "sheets/xlsx_part_stream.h"

#include "sheets/xlsx_cell.h"
#include "sheets/xlsx_reader.h"

namespace xlsx {

namespace {
// Parts are decompressed and handed to the XML parser in pieces of this size.
constexpr zip_uint64_t chunk_bytes = 64 * 1024;
} // namespace

void fail(const QString& message) {
    throw XlsxError(message.toStdString());
}

void refuse(const QString& what) {
    fail(QStringLiteral("The workbook is too large to read: %1 (a cruise sheet stays far below this limit)")
             .arg(what));
}

QString mib(qint64 bytes) {
    // The shift rounds down: 8388608 bytes give "8 MiB", and anything below 1048576 gives "0 MiB".
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

bool is_name(const QXmlStreamReader& xml, const char* name) {
    // name() is the local name, so an element matches whether or not the workbook writes it with a
    // namespace prefix.
    return xml.name() == QLatin1String(name);
}

QString attribute(const QXmlStreamReader& xml, const char* name) {
    // A missing attribute gives an empty text, the same as one that is there but empty.
    return xml.attributes().value(QLatin1String(name)).toString();
}

PartStream::PartStream(zip_t* archive, zip_uint64_t index, const QString& name, qint64 max_bytes)
    : name_(name), max_bytes_(max_bytes) {
    // If opening fails, the exception leaves the constructor and the destructor does not run, so
    // zip_fclose only gets a file that was opened.
    file_ = zip_fopen_index(archive, index, 0);
    if (!file_)
        fail(QStringLiteral("Cannot read the part %1 of the workbook: %2")
                 .arg(name, QString::fromUtf8(zip_strerror(archive))));
}

PartStream::~PartStream() {
    zip_fclose(file_);
}

bool PartStream::next() {
    // Nothing behind the root's end element is read, neither from the archive nor by the parser.
    if (root_closed_)
        return false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token != QXmlStreamReader::Invalid) {
            // `pending_` counts the bytes fed since the last complete token, so a finished token
            // starts the count again.
            pending_ = 0;
            if (token == QXmlStreamReader::DTD)
                fail(QStringLiteral("Malformed XML in %1: a document type declaration, which no workbook "
                                    "holds")
                         .arg(name_));
            if (token == QXmlStreamReader::StartElement) {
                ++depth_;
            } else if (token == QXmlStreamReader::EndElement) {
                if (--depth_ == 0)
                    root_closed_ = true;
            }
            return token != QXmlStreamReader::EndDocument;
        }
        // A premature end only means that the parser needs more data, and it carries on after
        // addData. Any other error is final, and so is this one once the part has been read to its
        // end.
        if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            malformed();
        if (at_end_)
            malformed();
        feed();
    }
}

bool PartStream::next_child() {
    // The caller has to use up each child, with skip_element or element_text for example, before
    // asking for another. Otherwise this steps into the child, and the child's end element is
    // taken for the parent's.
    while (next()) {
        if (xml.isStartElement())
            return true;
        if (xml.isEndElement())
            return false;
    }
    return false;
}

void PartStream::skip_element() {
    // Starts at 1 for the element already open and stops on its end element, which is thereby
    // consumed.
    for (int depth = 1; depth > 0 && next();) {
        if (xml.isStartElement())
            ++depth;
        else if (xml.isEndElement())
            --depth;
    }
}

QString PartStream::element_text() {
    QString text;
    for (int depth = 1; depth > 0 && next();) {
        if (xml.isStartElement()) {
            ++depth;
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters() && depth == 1) {
            // Text can arrive in several tokens, each of which resets `pending_`, so the joined
            // text needs its own limit. Text inside nested elements is left out.
            text += xml.text();
            if (text.size() > xlsx_limits::token_bytes)
                refuse(QStringLiteral("its part %1 holds a text longer than %2")
                           .arg(name_, mib(xlsx_limits::token_bytes)));
        }
    }
    return text;
}

void PartStream::malformed() const {
    fail(QStringLiteral("Malformed XML in %1: %2 (line %3)")
             .arg(name_, xml.errorString())
             .arg(xml.lineNumber()));
}

void PartStream::feed() {
    QByteArray chunk(int(chunk_bytes), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file_, chunk.data(), chunk_bytes);
    if (read < 0)
        fail(QStringLiteral("Cannot read the part %1 of the workbook: the archive is damaged (%2)")
                 .arg(name_, QString::fromUtf8(zip_file_strerror(file_))));
    // The parser gets nothing here; next() asks it once more, and a document still incomplete then
    // counts as malformed.
    if (read == 0) {
        at_end_ = true;
        return;
    }
    total_ += read;
    pending_ += read;
    // Both limits are tested before the piece reaches the parser, and they count decompressed
    // bytes, not the size in the archive.
    if (total_ > max_bytes_)
        refuse(QStringLiteral("its part %1 holds more than %2").arg(name_, mib(max_bytes_)));
    if (pending_ > xlsx_limits::token_bytes)
        refuse(QStringLiteral("its part %1 holds an XML element or text longer than %2")
                   .arg(name_, mib(xlsx_limits::token_bytes)));
    // The buffer was not initialised, so only the bytes really read may go to the parser.
    chunk.truncate(int(read));
    xml.addData(chunk);
}
// The text of a string item (<si> or <is>) whose start element has just been read: every <t> of the item,
// rich-text runs included, without the phonetic guides. Reads up to the item's end element.
QString read_string_item(PartStream& part, const std::function<QString()>& what) {
    QString text;
    // `depth` counts the open elements below the item, and `phonetic_depth` is the depth at which
    // an rPh opened, or -1 outside one. In <si><r><t>A</t></r><rPh><t>b</t></rPh></si> the second
    // t comes while `phonetic_depth` is 0, so the result is "A".
    int depth = 0;
    int phonetic_depth = -1;
    while (part.next()) {
        if (part.xml.isStartElement()) {
            if (is_name(part.xml, "t") && phonetic_depth < 0) {
                text += decode_escape_codes(part.element_text());
                if (text.size() > xlsx_limits::cell_chars)
                    refuse(QStringLiteral("%1 holds more than %2 characters")
                               .arg(what())
                               .arg(xlsx_limits::cell_chars));
                // element_text has already consumed the end of this t, so `depth` must not be
                // raised for it.
                continue;
            }
            if (is_name(part.xml, "rPh") && phonetic_depth < 0)
                phonetic_depth = depth;
            ++depth;
        } else if (part.xml.isEndElement()) {
            if (depth == 0)
                break;
            --depth;
            if (depth == phonetic_depth)
                phonetic_depth = -1;
        }
    }
    // Done on the joined text, so that a carriage return and a line feed split over two runs still
    // become one line feed.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace xlsx
