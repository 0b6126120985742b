/*
 * Turns bag errors into quoted, escaped text that can stand inside a larger message, while other
 * exceptions pass through error_text with their plain what() text.
 */
#include "bagger/exceptions.h"

BagError::BagError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

QString BagError::text() const {
    const bool has_single = message_.contains(QLatin1Char('\''));
    const bool has_double = message_.contains(QLatin1Char('"'));
    // For it's the quotes are double and nothing is escaped; with both kinds present, single
    // quotes enclose the text and each inner one gets a backslash.
    const QChar quote = (has_single && !has_double) ? QLatin1Char('"') : QLatin1Char('\'');
    QString body;
    body.reserve(message_.size() + 2);
    for (const QChar c : message_) {
        if (c == QLatin1Char('\\'))
            body += QLatin1String("\\\\");
        else if (c == quote)
            body += QLatin1Char('\\') + c;
        else
            body += c;
    }
    return quote + body + quote;
}

QString error_text(const std::exception& error) {
    if (const auto* bag_error = dynamic_cast<const BagError*>(&error))
        return bag_error->text();
    return QString::fromStdString(error.what());
}
