#pragma once
// Errors of the bag class. Every kind carries a message; text() gives the message in the quoted form in which
// it is embedded into the packing worker's error messages.

#include <QString>

#include <stdexcept>

class BagError : public std::runtime_error {
public:
    explicit BagError(const QString& message);
    QString message() const { return message_; }
    // The message in quotation marks: single quotes, or double quotes when the message holds a single quote
    // and no double quote; every backslash doubled.
    QString text() const;

private:
    QString message_;
};

class BagDoesNotExistError : public BagError {
public:
    using BagError::BagError;
};

class BagIsNotValidError : public BagError {
public:
    using BagError::BagError;
};

class BagCouldNotBeCreatedError : public BagError {
public:
    using BagError::BagError;
};

class BagFormatNotRecognized : public BagError {
public:
    using BagError::BagError;
};

class BagCheckSumNotValid : public BagError {
public:
    using BagError::BagError;
};

class BagFileDownloadError : public BagError {
public:
    using BagError::BagError;
};

// The text of any error as it is embedded into a message: the quoted form for a bag error, the plain message
// otherwise.
QString error_text(const std::exception& error);
