#pragma once
// Reading the parts of a workbook archive: the errors the reader raises, and one part parsed as XML while it
// is decompressed.

#include <QString>
#include <QXmlStreamReader>

#include <zip.h>

#include <functional>

namespace xlsx {

// Throws XlsxError with the message.
[[noreturn]] void fail(const QString& message);
// Throws XlsxError for a workbook that passes one of the reader's limits; `what` names it.
[[noreturn]] void refuse(const QString& what);
// "<n> MiB", for limit messages.
QString mib(qint64 bytes);

bool is_name(const QXmlStreamReader& xml, const char* name);
QString attribute(const QXmlStreamReader& xml, const char* name);

// One part of the archive parsed as XML while it is decompressed: the parser is fed piece by piece, so that
// neither the part nor its decompressed text is ever held whole. Refuses a part larger than its limit, a
// token (tag, text, comment) larger than the token limit and a document type declaration, which no workbook
// part holds and which alone could define entities.
class PartStream {
public:
    PartStream(zip_t* archive, zip_uint64_t index, const QString& name, qint64 max_bytes);
    ~PartStream();
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    QXmlStreamReader xml;

    // Reads the next token; false at the end of the document (whatever may follow its root element).
    bool next();

    bool is_start(const char* name) const { return xml.isStartElement() && is_name(xml, name); }

    // Moves to the next child element of the current element: true at its start, false at the current
    // element's end.
    bool next_child();

    // Reads to the end of the current element.
    void skip_element();

    // The text directly inside the current element, read to its end.
    QString element_text();

    const QString& name() const { return name_; }

private:
    [[noreturn]] void malformed() const;
    void feed();

    zip_file_t* file_ = nullptr;
    QString name_;
    qint64 max_bytes_;
    qint64 total_ = 0;
    qint64 pending_ = 0;
    int depth_ = 0;
    bool root_closed_ = false;
    bool at_end_ = false;
};

// The text of a string item (<si> or <is>) whose start element has just been read: every <t> of the item,
// rich-text runs included, without the phonetic guides. Reads up to the item's end element. `what` names the
// item in the message when it is too long.
QString read_string_item(PartStream& part, const std::function<QString()>& what);

} // namespace xlsx
