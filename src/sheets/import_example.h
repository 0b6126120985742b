#pragma once
// The example package of the delivered import template (help/cruise_import.xlsx), row 3 of its first sheet.
// The program that writes the template takes its cells from here, and the spreadsheet import leaves a row
// equal to it out, so that a template filled in below its example does not turn the example into a record.
// Plain C++ without Qt: the template's writer is built without it.

namespace import_example {

struct Cell {
    const char* header; // the column header of row 2
    const char* value;  // the cell's text; a date column's day as yyyy-mm-dd
    bool date;          // written as a date cell
};

inline constexpr Cell row[] = {
    {"Cruise ID", "SR2305", false},
    {"Transit / Leg #", "Leg1", false},
    {"Cruise Title", "California Current Ecosystem Survey 2023, Leg 1", false},
    {"Cruise Purpose",
     "Acoustic-trawl survey of coastal pelagic fish with concurrent hydrography and seafloor mapping along "
     "the "
     "continental shelf.",
     false},
    {"Ship Name", "Sally Ride", false},
    {"Departure Port", "San Diego, CA, USA", false},
    {"Start Date", "2023-07-10", true},
    {"Arrival Port", "San Francisco, CA, USA", false},
    {"End Date", "2023-07-31", true},
    {"IHO Sea Area", "North Pacific Ocean", false},
    {"Chief Scientist", "Maria Delgado; Thomas Reinholt", false},
    {"Funding Organization", "National Oceanic and Atmospheric Administration", false},
    {"Sponsor Organization", "Southwest Fisheries Science Center", false},
    {"Project Name", "California Current Ecosystem Survey; Coastal Pelagic Species Assessment", false},
    {"Water Column Instrument(s)", "Simrad EK80 (hull mounted)", false},
    {"MBES Instrument(s)", "Kongsberg EM 712", false},
    {"SBES Instrument(s)", "Knudsen 3260 Chirp Echosounder", false},
    {"CTD Instrument(s)", "Sea-Bird SBE 911plus CTD", false},
    {"ADCP Instrument(s)", "Teledyne RDI Ocean Surveyor 38 kHz; Teledyne RDI Ocean Surveyor 150 kHz", false},
};

} // namespace import_example
