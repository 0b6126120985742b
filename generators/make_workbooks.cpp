// Writes the two template workbooks of the help directory:
//   make_workbooks OUTPUT_DIRECTORY
// cruise_import.xlsx: the layout the record import reads (a title in row 1, the nineteen headers in row 2,
// one package per row from row 3) with one example package, and a second sheet that explains every column.
// sonar_calibration_information.xlsx: a calibration information sheet for a water column sonar, to be filled
// in and delivered as the calibration report when no report document exists.

#include "sheets/import_example.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One column of the import sheet: its header (matched character for character by the import), whether the
// import needs it filled, and what goes in. The example package's cells are shared with the import, which
// leaves a row equal to them out.
struct ImportColumn {
    // Also the key by which example_cell finds the example value, so a change here has to be made
    // in import_example::row too.
    const char* header;
    // Text for the Required column of the Instructions sheet, "Yes" or "No"; nothing here checks
    // it.
    const char* required;
    // Shown twice: as the note on the header cell and in the Content column of the Instructions
    // sheet.
    const char* content;
    // Column width in characters, as the spreadsheet counts it, not in pixels.
    double width;
};

// The position in this list is the column in the sheet: "Cruise ID" at index 0 lands in column A
// and "ADCP Instrument(s)" at index 18 in column S. The Instructions sheet lists the columns in
// the same order. A column added here also needs a cell in import_example::row, or
// write_cruise_import fails.
const std::vector<ImportColumn> import_columns = {
    {"Cruise ID", "Yes",
     "Cruise identifier without blanks or underscores, usually ship code, two-digit year and cruise number "
     "(e.g. SR2305). Rows with an empty Cruise ID are skipped.",
     12},
    {"Transit / Leg #", "No",
     "Segment or leg. The package ID becomes Cruise ID, an underscore and this text. The single word Transit "
     "adds a T to the cruise ID and keeps the package ID equal to the plain cruise ID.",
     14},
    {"Cruise Title", "No", "Title of the cruise.", 40},
    {"Cruise Purpose", "No", "Purpose of the cruise; also used as the cruise description.", 50},
    {"Ship Name", "No", "Ship name exactly as in the ship list of the Package tab.", 16},
    {"Departure Port", "No", "Port name exactly as in the port lists of the Package tab.", 20},
    {"Start Date", "Yes", "Departure date, entered as a date cell (not as text).", 12},
    {"Arrival Port", "No", "Port name exactly as in the port lists of the Package tab.", 22},
    {"End Date", "Yes", "Arrival date, entered as a date cell (not as text).", 12},
    {"IHO Sea Area", "No", "Sea area exactly as in the sea area list of the Package tab.", 20},
    {"Chief Scientist", "No", "One or more people, separated by ';'. Use the names of the people list.", 28},
    {"Funding Organization", "No", "One or more organizations, separated by ';'.", 28},
    {"Sponsor Organization", "No",
     "Source organizations, separated by ';'. At least one is needed to package.", 28},
    {"Project Name", "No", "One or more projects, separated by ';'. New names are added to the project list.",
     36},
    {"Water Column Instrument(s)", "No",
     "Water column sonar instruments, separated by ';', named as in the instrument list.", 26},
    {"MBES Instrument(s)", "No", "Multibeam echosounders, separated by ';'.", 20},
    {"SBES Instrument(s)", "No", "Single-beam echosounders, separated by ';'.", 28},
    {"CTD Instrument(s)", "No", "CTD instruments, separated by ';'.", 24},
    {"ADCP Instrument(s)", "No", "Current profilers, separated by ';'.", 36},
};

// The example package's cell under a header; null when the example has none.
const import_example::Cell* example_cell(const char* header) {
    // The comparison is exact, so case, blanks and punctuation count. Looking cells up by header
    // means that the order of import_example::row does not matter here.
    for (const import_example::Cell& cell : import_example::row)
        if (std::strcmp(cell.header, header) == 0)
            return &cell;
    return nullptr;
}

// libxlsxwriter keeps non-const char pointers in its option structures.
char* text(const char* value) {
    // The cast holds only as long as the library just reads the text, because the callers pass
    // string literals, which must not be written to.
    return const_cast<char*>(value);
}

// Builds the base format that both workbooks vary: Calibri 11, aligned to the top, plus the chosen
// options. The format belongs to `book` and is freed with it, so callers never free it and must
// not use it after the book is closed. Callers may go on changing it, as they do for the title's
// size and colour.
lxw_format* make_format(lxw_workbook* book, bool bold, uint32_t fill, bool border, bool wrap) {
    lxw_format* format = workbook_add_format(book);
    format_set_font_name(format, "Calibri");
    format_set_font_size(format, 11);
    if (bold)
        format_set_bold(format);
    // Zero stands for "no fill", so black cannot be asked for as a background. Other values are
    // 0xRRGGBB.
    if (fill != 0)
        format_set_bg_color(format, fill);
    if (border)
        format_set_border(format, LXW_BORDER_THIN);
    if (wrap)
        format_set_text_wrap(format);
    // Keeps short cells level with the first line of a wrapped neighbour. Vertical and horizontal
    // alignment are stored separately, so the date formats can add left alignment later without
    // losing this.
    format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    return format;
}

// The structure starts zeroed, so the properties not set here stay null and are left out of the
// file.
void set_properties(lxw_workbook* book, const char* title, const char* subject) {
    lxw_doc_properties properties = {};
    properties.title = text(title);
    properties.subject = text(subject);
    properties.author = text("Orvelle");
    workbook_set_properties(book, &properties);
}

bool close_workbook(lxw_workbook* book, const std::string& path) {
    // The library writes the file only at this point, so a missing directory or a full disk shows
    // up here and not in workbook_new. The call also frees the book with its sheets and formats,
    // even on an error, so none of them may be used afterwards.
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        std::fprintf(stderr, "make_workbooks: cannot write %s: %s\n", path.c_str(), lxw_strerror(error));
        return false;
    }
    return true;
}

// Fills the Cruises sheet column by column from import_columns and import_example::row, then the
// Instructions sheet row by row from import_columns. Returns false after printing the reason when
// the book cannot be created, an example cell is missing or the file cannot be written.
bool write_cruise_import(const std::string& path) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (book == nullptr) {
        std::fprintf(stderr, "make_workbooks: cannot create %s\n", path.c_str());
        return false;
    }
    set_properties(book, "Cruise import template", "Package records for the Orvelle spreadsheet import");

    lxw_format* title = make_format(book, true, 0, false, false);
    format_set_font_size(title, 14);
    format_set_font_color(title, 0x1F5F99);
    lxw_format* header = make_format(book, true, 0xDDE7F1, true, true);
    lxw_format* cell = make_format(book, false, 0, true, true);
    // Dates get a format of their own, because a date cell holds a number and would show as one
    // without a date pattern.
    lxw_format* date = make_format(book, false, 0, true, false);
    format_set_num_format(date, "yyyy-mm-dd");
    format_set_align(date, LXW_ALIGN_LEFT);

    // The import reads the first worksheet: it must stay first.
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Cruises");
    // Index of the last column: 19 columns give 18, which is column S. The list must not be empty,
    // as the unsigned subtraction would wrap around.
    const lxw_col_t last = static_cast<lxw_col_t>(import_columns.size() - 1);
    // The library counts rows and columns from 0, so row 0 here is row 1 of the sheet, row 1 holds
    // the headers and row 2 the example package.
    worksheet_merge_range(sheet, 0, 0, 0, last,
                          "Orvelle cruise import: one package per row from row 3. Keep the headers of row 2 "
                          "unchanged; separate several names in one cell with ';'.",
                          title);
    worksheet_set_row(sheet, 0, 24, nullptr);
    worksheet_set_row(sheet, 1, 32, nullptr);
    // Each pass completes one column: its width, its header with a note, and its example cell in
    // row 3.
    for (lxw_col_t col = 0; col <= last; ++col) {
        const ImportColumn& column = import_columns[col];
        worksheet_set_column(sheet, col, col, column.width, nullptr);
        worksheet_write_string(sheet, 1, col, column.header, header);
        lxw_comment_options note = {};
        // The note box is enlarged, in pixels, to give the longer descriptions room.
        note.author = text("Orvelle");
        note.width = 300;
        note.height = 110;
        worksheet_write_comment_opt(sheet, 1, col, column.content, &note);
        const import_example::Cell* example = example_cell(column.header);
        // A header without an example cell stops the run, so a mismatch between the two lists is
        // noticed when the template is generated.
        if (example == nullptr) {
            std::fprintf(stderr, "make_workbooks: the example package has no \"%s\"\n", column.header);
            // Closing is what frees the book. Its result is not needed, since the function fails
            // in any case.
            workbook_close(book);
            return false;
        }
        // Date columns must hold real date cells, as their descriptions demand, so the text is
        // taken apart and written as a date. A value of "2023-05-14" would give year 2023, month 5
        // and day 14, with the time left at zero. The value therefore has to be in year-month-day
        // order with hyphens.
        if (example->date) {
            lxw_datetime day = {0, 0, 0, 0, 0, 0.0};
            std::sscanf(example->value, "%d-%d-%d", &day.year, &day.month, &day.day);
            worksheet_write_datetime(sheet, 2, col, &day, date);
        } else {
            worksheet_write_string(sheet, 2, col, example->value, cell);
        }
    }
    // Keeps the two top rows and the Cruise ID column in view while the user scrolls.
    worksheet_freeze_panes(sheet, 2, 1);
    worksheet_set_landscape(sheet);
    // One page wide; the 0 lets the printout run to as many pages in height as it needs.
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_activate(sheet);

    // Second sheet: what each column takes.
    lxw_worksheet* help = workbook_add_worksheet(book, "Instructions");
    worksheet_set_column(help, 0, 0, 28, nullptr);
    worksheet_set_column(help, 1, 1, 10, nullptr);
    worksheet_set_column(help, 2, 2, 90, nullptr);
    worksheet_write_string(help, 0, 0, "How to fill in the Cruises sheet", title);
    worksheet_write_string(help, 1, 0,
                           "Names of ships, ports, sea areas and instruments must be written exactly as the "
                           "program lists them. People and organizations should exist in the people and "
                           "organization lists; a name that does not exist is kept without its UUID.",
                           nullptr);
    worksheet_write_string(help, 3, 0, "Header", header);
    worksheet_write_string(help, 3, 1, "Required", header);
    worksheet_write_string(help, 3, 2, "Content", header);
    // The header row is at index 3, so the entries start at 4 and the nineteen columns fill
    // indexes 4 to 22.
    lxw_row_t row = 4;
    for (const ImportColumn& column : import_columns) {
        worksheet_write_string(help, row, 0, column.header, cell);
        worksheet_write_string(help, row, 1, column.required, cell);
        worksheet_write_string(help, row, 2, column.content, cell);
        ++row;
    }
    return close_workbook(book, path);
}

// Fields of the calibration sheet that take one value for the whole calibration.
struct Field {
    // Text in column A; for channel_rows it names a row that is filled in once per channel.
    const char* label;
    // Text in column B, empty when there is no unit. In calibration_sections the exact text
    // "yyyy-mm-dd" also selects the date format for the input cell.
    const char* unit;
};

// Each pair is a section heading and its fields, written from top to bottom in this order. The
// sheet's rows are counted while writing, so fields can be added or removed here and everything
// below moves along.
const std::vector<std::pair<const char*, std::vector<Field>>> calibration_sections = {
    {"Survey and system",
     {{"Cruise ID", ""},
      {"Ship", ""},
      {"Instrument (echosounder system)", ""},
      {"Transceiver software and version", ""},
      {"Calibration performed by (name, organization)", ""},
      {"Calibration date", "yyyy-mm-dd"},
      {"Calibration location (place name)", ""},
      {"Latitude", "decimal degrees"},
      {"Longitude", "decimal degrees"},
      {"Water depth at the calibration site", "m"},
      {"Calibration method (e.g. standard sphere, on-axis and beam mapping)", ""}}},
    {"Environment during calibration",
     {{"Water temperature at sphere depth", "°C"},
      {"Salinity", "PSU"},
      {"Sound speed at sphere depth", "m/s"},
      {"Mean sound speed between transducer and sphere", "m/s"},
      {"Transducer depth", "m"},
      {"Sphere range from transducer", "m"},
      {"Source of environmental data (CTD cast, probe)", ""}}},
    {"Reference target",
     {{"Sphere material (e.g. tungsten carbide with 6% cobalt, copper)", ""},
      {"Sphere diameter", "mm"},
      {"Sphere suspension (e.g. monofilament, three-line rig)", ""}}},
};

// Settings and results that differ per frequency channel: one column per channel.
const std::vector<Field> channel_rows = {
    {"Frequency (nominal)", "kHz"},
    {"Transducer model", ""},
    {"Transducer serial number", ""},
    {"Transceiver model", ""},
    {"Transceiver serial number", ""},
    {"Pulse form (CW or FM)", ""},
    {"Transmit power", "W"},
    {"Pulse duration", "ms"},
    {"Absorption coefficient", "dB/km"},
    {"Equivalent beam angle (two-way)", "dB re 1 sr"},
    {"Theoretical sphere target strength", "dB re 1 m²"},
    {"Transducer gain before calibration", "dB"},
    {"Transducer gain after calibration", "dB"},
    {"Sa correction before calibration", "dB"},
    {"Sa correction after calibration", "dB"},
    {"Beam width alongship (-3 dB)", "°"},
    {"Beam width athwartship (-3 dB)", "°"},
    {"Angle offset alongship", "°"},
    {"Angle offset athwartship", "°"},
    {"Angle sensitivity alongship", ""},
    {"Angle sensitivity athwartship", ""},
    {"Number of sphere detections used", ""},
    {"RMS deviation of the beam model fit", "dB"},
};

// Number of channel columns in the calibration sheet. The merged ranges, column widths and pulse
// form list follow from it through `last`.
constexpr int channels = 6;

// Lays out one sheet from top to bottom with a running row counter: title, instructions, the
// single-value sections, the channel table and a box for notes. Column A holds labels, column B
// units, and the columns from C on take the user's input. Returns false after printing the reason
// when the book cannot be created or written.
bool write_sonar_calibration(const std::string& path) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (book == nullptr) {
        std::fprintf(stderr, "make_workbooks: cannot create %s\n", path.c_str());
        return false;
    }
    set_properties(book, "Water column sonar calibration information",
                   "Calibration of a water column sonar, delivered with its dataset");

    lxw_format* title = make_format(book, true, 0, false, false);
    format_set_font_size(title, 14);
    format_set_font_color(title, 0x1F5F99);
    lxw_format* note = make_format(book, false, 0, false, true);
    format_set_italic(note);
    lxw_format* section = make_format(book, true, 0xDDE7F1, true, false);
    lxw_format* label = make_format(book, false, 0, true, true);
    lxw_format* unit = make_format(book, false, 0xF4F6F8, true, false);
    format_set_italic(unit);
    // The pale fill marks the cells to fill in, which the instructions at the top of the sheet
    // call the shaded cells. Both input formats need the same fill for that wording to hold.
    lxw_format* input = make_format(book, false, 0xFFFBEA, true, true);
    lxw_format* input_date = make_format(book, false, 0xFFFBEA, true, false);
    format_set_num_format(input_date, "yyyy-mm-dd");
    format_set_align(input_date, LXW_ALIGN_LEFT);

    lxw_worksheet* sheet = workbook_add_worksheet(book, "Calibration");
    // Columns 0 and 1 are taken by label and unit, so six channels occupy columns 2 to 7, C to H.
    const lxw_col_t last = 1 + channels;
    worksheet_set_column(sheet, 0, 0, 52, nullptr);
    worksheet_set_column(sheet, 1, 1, 14, nullptr);
    worksheet_set_column(sheet, 2, last, 15, nullptr);

    worksheet_merge_range(sheet, 0, 0, 0, last, "Water Column Sonar Calibration Information", title);
    worksheet_set_row(sheet, 0, 24, nullptr);
    worksheet_merge_range(sheet, 1, 0, 1, last,
                          "Fill in the shaded cells, one column per frequency channel for the settings and "
                          "results. Give this workbook as the calibration report of the water column sonar "
                          "dataset when there is no calibration report document.",
                          note);
    worksheet_set_row(sheet, 1, 32, nullptr);

    // Index 2 stays empty to set the sections apart from the instructions.
    lxw_row_t row = 3;
    // Each section takes its heading, its fields and one empty row. With 11, 7 and 3 fields the
    // headings fall on indexes 3, 16 and 25, and the loop ends with `row` at 30.
    for (const auto& [heading, fields] : calibration_sections) {
        worksheet_merge_range(sheet, row, 0, row, last, heading, section);
        ++row;
        for (const Field& field : fields) {
            worksheet_write_string(sheet, row, 0, field.label, label);
            worksheet_write_string(sheet, row, 1, field.unit, unit);
            // A single value applies to the whole calibration, so its input cell is merged across
            // all the channel columns. The unit is compared as a std::string because comparing the
            // char pointers would compare addresses.
            worksheet_merge_range(sheet, row, 2, row, last, "",
                                  std::string(field.unit) == "yyyy-mm-dd" ? input_date : input);
            ++row;
        }
        ++row;
    }

    worksheet_write_string(sheet, row, 0, "Channel settings and calibration results", section);
    worksheet_write_string(sheet, row, 1, "Unit", section);
    for (int channel = 0; channel < channels; ++channel) {
        const std::string name = "Channel " + std::to_string(channel + 1);
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(2 + channel), name.c_str(), section);
    }
    // Remembered because `row` moves on, and the pulse form list below is placed relative to this
    // row.
    const lxw_row_t channel_header = row;
    ++row;
    for (const Field& field : channel_rows) {
        worksheet_write_string(sheet, row, 0, field.label, label);
        worksheet_write_string(sheet, row, 1, field.unit, unit);
        // A blank cell is stored only for its format; this gives the empty input cells their fill
        // and border.
        for (int channel = 0; channel < channels; ++channel)
            worksheet_write_blank(sheet, row, static_cast<lxw_col_t>(2 + channel), input);
        ++row;
    }
    // Offers CW and FM as a drop-down list in the pulse form cells. Zeroing the structure leaves
    // the other options at the library's defaults.
    lxw_data_validation pulse_form = {};
    pulse_form.validate = LXW_VALIDATION_TYPE_LIST;
    // The library finds the end of the list by the closing null pointer.
    const char* forms[] = {"CW", "FM", nullptr};
    pulse_form.value_list = const_cast<char**>(forms);
    // "Pulse form (CW or FM)" is the sixth entry of channel_rows, so it lies six rows below the
    // channel header: 30 + 6 = 36. Inserting, removing or moving an entry before it means changing
    // this offset in both places.
    worksheet_data_validation_range(sheet, channel_header + 6, 2, channel_header + 6, last, &pulse_form);

    ++row;
    worksheet_merge_range(sheet, row, 0, row, last, "Notes (problems, deviations from the usual procedure)",
                          section);
    ++row;
    // One merged input area of six rows for free text.
    worksheet_merge_range(sheet, row, 0, row + 5, last, "", input);

    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    return close_workbook(book, path);
}

} // namespace

// Returns 0 when both workbooks are written, 1 when either fails and 2 for a wrong number of
// arguments. The output directory has to exist already, as it is not created here.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_workbooks OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    // The second workbook is attempted only when the first has succeeded.
    const bool ok = write_cruise_import(directory + "/cruise_import.xlsx") &&
                    write_sonar_calibration(directory + "/sonar_calibration_information.xlsx");
    return ok ? 0 : 1;
}
