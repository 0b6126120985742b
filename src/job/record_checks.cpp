#include "job/record_checks.h"

QStringList CheckResult::critical_texts() const {
    QStringList texts;
    for (const CheckFinding& finding : findings)
        if (finding.critical)
            texts.append(finding.text);
    return texts;
}

QStringList CheckResult::warning_texts() const {
    QStringList texts;
    for (const CheckFinding& finding : findings)
        if (!finding.critical)
            texts.append(finding.text);
    return texts;
}

bool CheckResult::has_critical() const {
    for (const CheckFinding& finding : findings)
        if (finding.critical)
            return true;
    return false;
}

CheckResult check_record(const PackageRecord&, const QSqlDatabase&, const QSqlDatabase&, const QDate&) {
    return {};
}
