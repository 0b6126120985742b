#pragma once
// Known reference rows and people for tests that drive the main window, added to a sandbox's databases beside
// whatever the delivered lists hold.

#include <QString>
#include <QStringList>

class ResourceSandbox;

// Runs statements on one database file of the sandbox through a connection of its own; false on failure.
bool execute_sql(const QString& database_file, const QStringList& statements);

// Adds the test instruments, ship, ports, sea area, people, organizations and omics terms.
bool seed_reference_data(const ResourceSandbox& sandbox);

namespace seed {
inline const QString ship = QStringLiteral("RV Test Vessel");
inline const QString ship_uuid = QStringLiteral("0f4c1a5e-3b7d-4c1e-9a2b-5d6e7f801234");
inline const QString port_a = QStringLiteral("Test Port Alpha");
inline const QString port_b = QStringLiteral("Test Port Beta");
inline const QString sea = QStringLiteral("Test Sea");
inline const QString author = QStringLiteral("Bob Baker");
inline const QString author_uuid = QStringLiteral("1a2b3c4d-1111-4222-8333-444455556666");
inline const QString scientist = QStringLiteral("alice Able");
inline const QString scientist_uuid = QStringLiteral("2b3c4d5e-2222-4333-9444-555566667777");
inline const QString org_one = QStringLiteral("Org One");
inline const QString org_one_uuid = QStringLiteral("3c4d5e6f-3333-4444-a555-666677778888");
inline const QString org_two = QStringLiteral("Org Two");
} // namespace seed
