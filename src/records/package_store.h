#pragma once
// The package records (CRUISE_DATA of cruiseData.sqlite) and their upkeep. Every statement binds its values;
// a failing statement throws DatabaseError. A save runs in one transaction over the package records and the
// local lists (localData.sqlite), whose project names a save may add to.

#include "records/package_record.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class PackageStore {
public:
    PackageStore(QSqlDatabase cruise, QSqlDatabase local);

    // Package IDs of the records in use, newest first, as the record selector lists them.
    QStringList package_ids() const;

    // The ID of the record with this package ID; nullopt when there is none.
    std::optional<QVariant> id_of(const QString& package_id) const;
    // The package ID stored under a row ID; nullopt when no row has that ID.
    std::optional<QString> package_id_of(const QVariant& id) const;

    // The record with this package ID, every column as stored; nullopt when there is none.
    std::optional<PackageRecord> load(const QString& package_id) const;

    // Adds a record holding only its names and its creation time; returns its ID. Without a segment the
    // column stays null.
    QVariant create(const QVariant& package_id, const QVariant& cruise_id,
                    const std::optional<QVariant>& segment_id = std::nullopt);

    // Writes every column of the record (the optional ones only when set) and the update time into the row
    // record.id. Call inside transaction() so that a failure leaves the old record whole.
    void write(const PackageRecord& record);

    // Runs the work as one transaction on both connections: committed when it returns, rolled back when it
    // throws (the exception is passed on).
    void transaction(const std::function<void()>& work);

    // Many changes in a row (an import): between begin_batch() and commit_batch() each change() is a
    // savepoint inside one open transaction on both connections, so that a failing change is rolled back
    // whole while the others stay, and the disk is synchronised once per batch instead of once per change.
    // Outside a batch, change() is transaction(). commit_batch() throws when the batch cannot be committed;
    // everything since begin_batch() is then rolled back.
    void begin_batch();
    void change(const std::function<void()>& work);
    void commit_batch();
    bool in_batch() const { return batch_; }

    // Adds the OMICS column to a database made before it existed. Throws when the table cannot be read or
    // changed.
    void upgrade();

    // The records the hide-records window lists (all but the placeholder, by package ID), and their shown
    // state written back in one transaction.
    struct Listing {
        QString use;
        QString package_id;
        qlonglong id = 0;
    };
    QVector<Listing> listing() const;
    void set_shown(const QVector<QPair<qlonglong, bool>>& shown);

private:
    QSqlDatabase cruise_;
    QSqlDatabase local_;
    bool batch_ = false;
};
