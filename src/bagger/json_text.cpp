/*
 * Turns an ordered JSON tree into one line of text and reads such text back through nlohmann's
 * parser. dump_json starts one string that write_value appends to as it recurses through arrays
 * and objects, so nothing is joined afterwards. Strings and object keys both go through
 * write_string, which decodes UTF-8 and escapes it, and floats go through write_float, which lays
 * out the digits itself. The helpers share no state beyond the output string passed by reference.
 */
#include "bagger/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The mask keeps the escape at four digits, so a code above 0xFFFF has to be split into surrogates
// by the caller.
void append_hex4(std::string& out, unsigned code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", code & 0xFFFFu);
    out += buffer;
}

// Decodes one UTF-8 sequence starting at text[i]; advances i. Invalid bytes decode as U+FFFD.
unsigned decode_utf8(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    int extra = 0;
    unsigned code = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The sequence's last byte sits at i + extra, so this test must come before the loop reads any
    // continuation byte.
    if (i + extra >= text.size()) {
        i = text.size();
        return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    for (int k = 1; k <= extra; ++k) {
        const unsigned next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            // Stops at the offending byte without consuming it, so the next call can read it as a
            // new lead; k is at least 1, so the caller's loop still advances.
            i += k;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += extra + 1;
    return code;
}

void write_string(std::string& out, const std::string& text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20)
                    append_hex4(out, c);
                else
                    out += static_cast<char>(c);
            }
            continue;
        }
        const unsigned code = decode_utf8(text, i);
        // Example: U+1F600 gives v = 0xF600, whose upper bits make D83D and lower ten bits DE00.
        if (code >= 0x10000) {
            const unsigned v = code - 0x10000;
            append_hex4(out, 0xD800 + (v >> 10));
            append_hex4(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_hex4(out, code);
        }
    }
    out += '"';
}

// Floats in their shortest round-trip form, with a fractional part or an exponent so that they read back as
// floats: 1.0, 0.5, 1e+16, 1e-05.
void write_float(std::string& out, double value) {
    // NaN and the infinities must leave before the digit code, since their text has no exponent
    // for std::stoi to read.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buffer[64];
    // Called without a precision, to_chars gives the fewest digits that read back as the same
    // double, always with an exponent: 1234.5 becomes 1.2345e+03.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    const auto e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    bool negative = false;
    if (!mantissa.empty() && mantissa[0] == '-') {
        negative = true;
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char ch : mantissa)
        if (ch != '.')
            digits += ch;
    std::string text;
    // Plain notation covers exponents -4 to 15; outside it the exponent itself marks the number as
    // a float, so 1e+16 needs no fraction.
    if (exponent < -4 || exponent >= 16) {
        text = digits.substr(0, 1);
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        char exp_buffer[16];
        std::snprintf(exp_buffer, sizeof exp_buffer, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += exp_buffer;
    } else if (exponent < 0) {
        // Exponent -4 with digits 12 puts three zeros after the point: 0.00012.
        text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        // With digits 12345 and exponent 3, four digits go before the point: 1234.5. Too few
        // digits are padded with zeros, so 100.0 comes from the single digit 1 and exponent 2.
        const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            text = digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    if (negative)
        out += '-';
    out += text;
}

void write_value(std::string& out, const ordered_json& value) {
    switch (value.type()) {
    case ordered_json::value_t::null:
        out += "null";
        break;
    case ordered_json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case ordered_json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    // Kept apart from signed integers because values above the int64 maximum fit only in the
    // unsigned type.
    case ordered_json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case ordered_json::value_t::number_float:
        write_float(out, value.get<double>());
        break;
    case ordered_json::value_t::string:
        write_string(out, value.get_ref<const std::string&>());
        break;
    case ordered_json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ", ";
            first = false;
            write_value(out, item);
        }
        out += ']';
        break;
    }
    case ordered_json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            write_string(out, it.key());
            out += ": ";
            write_value(out, it.value());
        }
        out += '}';
        break;
    }
    // Neither kind has a JSON text form; writing null keeps the surrounding array or object well
    // formed.
    case ordered_json::value_t::binary:
    case ordered_json::value_t::discarded:
        out += "null";
        break;
    }
}

} // namespace

std::string dump_json(const ordered_json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

// The conversion loses nothing, because write_string leaves only ASCII in the output.
QString dump_json_text(const ordered_json& value) {
    return QString::fromStdString(dump_json(value));
}

ordered_json parse_json(const std::string& text) {
    return ordered_json::parse(text);
}

ordered_json parse_json(const QString& text) {
    return ordered_json::parse(text.toStdString());
}

// An empty result does not tell a missing member from one that holds an empty string. The type
// checks come first because get<std::string> throws on other types.
QString json_string(const ordered_json& object, const char* key) {
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}
