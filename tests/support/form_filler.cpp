/*
 * Makes the entries through the window's own widgets in a single pass, choosing seeded names, so
 * the reference data must be in place before the window is filled.
 */
#include "support/form_filler.h"

#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "orvelle/packaging.h"
#include "support/reference_seed.h"
#include "support/widget_helpers.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

void fill_seed_entries(Packaging& window) {
    choose(window.ship, seed::ship);
    choose(window.metadata_author, seed::author);
    choose(window.sponsors->selectors().first(), seed::org_one);
    choose(window.funders->selectors().first(), seed::org_two);
    choose(window.scientists->selectors().first(), seed::scientist);
    choose(window.sea_area, seed::sea);
    choose(window.departure_port, seed::port_a);
    choose(window.arrival_port, seed::port_b);
    // Both dates count back from today, which keeps departure eight days before arrival and both
    // in the past whenever the test runs.
    window.departure_date_time->setDate(QDate::currentDate().addDays(-10));
    window.arrival_date_time->setDate(QDate::currentDate().addDays(-2));
    window.omics->omics_no_button->setChecked(true);
}
