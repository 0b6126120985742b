#pragma once
// The first items of the form's lists, which stand for "nothing chosen yet". Each is shown to the user and
// also compared against what a list holds (by the form, and by the checks on a stored record), so it is
// written here once.

#include <QString>

namespace placeholder {
inline const QString record = QStringLiteral("Select Existing Record");
inline const QString ship = QStringLiteral("Select Ship Name");
inline const QString departure_port = QStringLiteral("Select Departure Port");
inline const QString arrival_port = QStringLiteral("Select Arrival Port");
inline const QString sea_area = QStringLiteral("Select Sea Name");
inline const QString metadata_author = QStringLiteral("Select Metadata Author");
inline const QString data_type = QStringLiteral("Select Data Type");
inline const QString instrument = QStringLiteral("Select Instrument");
// The instrument list of a row without a data type offers this hint, which is no instrument either.
inline const QString instrument_hint = QStringLiteral("You must select a data type first");
// The instrument prompt of an ancillary data row.
inline const QString ancillary_kind = QStringLiteral("Select Type of Ancillary Data");
inline const QString omics_poc = QStringLiteral("Select Omics POC");
inline const QString scientist = QStringLiteral("Select Scientist");
inline const QString source_organization = QStringLiteral("Select Source Organization");
inline const QString funding_organization = QStringLiteral("Select Funding Organization");
} // namespace placeholder
