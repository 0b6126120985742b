#include "gui/validators.h"

#include "gui/people_org_widget.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>

namespace {

QString level_word(bool critical) {
    return critical ? QStringLiteral("must") : QStringLiteral("should");
}

const QString skip_text = QStringLiteral("skip");

bool is_directory(const QString& text) {
    return QFileInfo(text).isDir();
}
bool is_file(const QString& text) {
    return QFileInfo(text).isFile();
}

} // namespace

QString highlight_style(const char* widget_class, bool critical) {
    return QStringLiteral("%1 { border-width: 3px; border-style: solid; border-color: %2; }")
        .arg(QLatin1String(widget_class), critical ? QStringLiteral("red") : QStringLiteral("yellow"));
}

void check_date(QDateTimeEdit* start_widget, QDateTimeEdit* end_widget, const QDateTime& now,
                const QString& first, const QString& second, QStringList& errors) {
    const int before = errors.size();
    const QString red = highlight_style("QDateTimeEdit", true);
    const QDateTime start = start_widget->dateTime();
    const QDateTime end = end_widget->dateTime();
    if (end > now) {
        end_widget->setStyleSheet(red);
        errors.append(QStringLiteral("%1 time is after today.").arg(second));
    }
    if (start > now) {
        start_widget->setStyleSheet(red);
        errors.append(QStringLiteral("%1 time is after today.").arg(first));
    }
    if (end <= start) {
        start_widget->setStyleSheet(red);
        end_widget->setStyleSheet(red);
        errors.append(QStringLiteral("%1 time is before or equal to %2 time.").arg(second, first));
    }
    if (errors.size() == before) {
        start_widget->setStyleSheet(QString());
        end_widget->setStyleSheet(QString());
    }
}

void validate_combobox(QComboBox* widget, const QString& default_text, QStringList& errors, bool critical,
                       const QString& message_text) {
    const QString phrase =
        message_text.isEmpty() ? default_text.toLower().remove(QStringLiteral("select ")) : message_text;
    if (widget->currentText() == default_text) {
        errors.append(QStringLiteral("You %1 specify the %2").arg(level_word(critical), phrase));
        widget->setStyleSheet(highlight_style("QComboBox", critical));
    } else {
        widget->setStyleSheet(QString());
    }
}

void validate_people_org(PeopleOrgWidget* widget, const QString& text, QStringList& errors, bool critical) {
    if (widget->get_data().empty()) {
        widget->people_orgs->setStyleSheet(highlight_style("QListWidget", critical));
        errors.append(QStringLiteral("You %1 specify at least one %2.").arg(level_word(critical), text));
    } else {
        widget->people_orgs->setStyleSheet(QString());
    }
}

void validate_line(QLineEdit* widget, const QString& name, QStringList& critical_errors,
                   QStringList& warnings, bool critical, const QString& path, bool skip_empty) {
    const QString text = widget->text();
    if (text == skip_text || (skip_empty && text.isEmpty())) {
        widget->setStyleSheet(QString());
    } else if (text.isEmpty()) {
        (critical ? critical_errors : warnings)
            .append(QStringLiteral("You %1 specify the %2.").arg(level_word(critical), name));
        widget->setStyleSheet(highlight_style("QLineEdit", critical));
    } else if (path == QLatin1String("dir") && !is_directory(text)) {
        critical_errors.append(QStringLiteral("\"%1\" for %2 is not valid.").arg(text, name));
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    } else if (path == QLatin1String("file") && !is_file(text)) {
        critical_errors.append(QStringLiteral("\"%1\" is not a valid file.").arg(text));
        widget->setStyleSheet(highlight_style("QLineEdit", critical));
    } else {
        widget->setStyleSheet(QString());
    }
}

void validate_path(QLineEdit* widget, const QString& name, QStringList& critical_errors,
                   const QString& path) {
    const QString text = widget->text();
    if (text.isEmpty() || text == skip_text)
        return;
    if (path == QLatin1String("dir") && !is_directory(text)) {
        critical_errors.append(QStringLiteral("\"%1\" for %2 path is not valid.").arg(text, name));
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    } else if (path == QLatin1String("file") && !is_file(text)) {
        critical_errors.append(QStringLiteral("\"%1\" is not a valid file.").arg(text));
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    } else {
        widget->setStyleSheet(QString());
    }
}

std::optional<QString> validate_cruise_id(QLineEdit* widget, QStringList* critical_errors) {
    QStringList own;
    QStringList& errors = critical_errors ? *critical_errors : own;
    const QString id = widget->text();
    std::optional<QString> message;
    if (id.contains(QLatin1Char('_'))) {
        message =
            QStringLiteral("Cruise ID \"%1\" contains an underscore. Underscore(s) are not allowed in cruise "
                           "IDs. Please replace underscore(s) with another character.")
                .arg(id);
        errors.append(*message);
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    }
    if (id.contains(QLatin1Char(' '))) {
        message = QStringLiteral(
                      "Cruise ID \"%1\" contains a space. Space(s) are not allowed in cruise IDs. Please "
                      "remove spaces or replace with \"-\".")
                      .arg(id);
        errors.append(*message);
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    }
    if (!message)
        widget->setStyleSheet(QString());
    return message;
}
