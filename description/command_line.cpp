// Values, state files and listings as the command-line programs read and print them.
#include "description/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description/preset_files.h"
#include "description/presets.h"

namespace quillon {

// Turns command-line text into options, parameter values and saved settings, and turns parameters
// and presets into text or JSON listings. ArgumentReader walks the arguments: next() must return
// true before option(), value() or noValue() mean anything, and value() may consume one more
// argument. A setting's text then goes through readSetting to readUnitValue, which reports a
// reason that the caller builds into a message. On the way out, both listings share shortestFloat
// for numbers and appendJsonString for quoting. The readers report bad input through a result and
// an error text instead of throwing an error of their own.
bool ArgumentReader::next() {
    // at_ starts at 0 and is raised first, so the program name in argv[0] is skipped.
    if (++at_ >= argc_) return false;
    option_ = argv_[at_] != nullptr ? argv_[at_] : "";
    hasInlineValue_ = false;
    const std::size_t eq = option_.find('=');
    // Only long options split, and at the first '=': "--param=Speed=0.5" gives the option
    // "--param" and the value "Speed=0.5", which readSetting can split again. "-p=3" and a bare
    // "--" stay whole.
    if (option_.compare(0, 2, "--") == 0 && option_.size() > 2 && eq != std::string::npos) {
        inlineValue_ = option_.substr(eq + 1);
        option_.resize(eq);
        hasInlineValue_ = true;
    }
    return true;
}

bool ArgumentReader::value(std::string& text, std::string& error) {
    // An inline value wins and consumes no further argument. "--preset=" counts as given, with an
    // empty text, so the caller has to judge whether empty is acceptable.
    if (hasInlineValue_) {
        text = inlineValue_;
        return true;
    }
    if (at_ + 1 >= argc_ || argv_[at_ + 1] == nullptr) {
        error = option_ + " needs a value";
        return false;
    }
    // Steps onto the value so that next() does not report it as an option. Whatever follows is
    // taken, even if it starts with a dash, and a second call for the same option would take yet
    // another argument.
    text = argv_[++at_];
    return true;
}

bool ArgumentReader::noValue(std::string& error) const {
    if (hasInlineValue_) error = option_ + " takes no value";
    return !hasInlineValue_;
}

const char* readUnitValue(const char* text, float& value) noexcept {
    // Decimal only: strtof would also take hexadecimal ("0x1"), "inf" and leading blanks.
    bool decimal = text != nullptr && *text != '\0';
    // This filters characters, not syntax: "1-2" gets through here and is refused below, because
    // strtof stops before its end.
    for (const char* c = text; decimal && *c != '\0'; ++c)
        decimal = (*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E' || *c == '+' ||
                  *c == '-';
    if (!decimal) return "is not a number";
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    // strtof, not strtod: a decimal goes to the nearest float in one rounding.
    const float read = std::strtof(text, &end);
    // *end catches leftovers such as the second point in "0.5.1", and also a text like "." where
    // nothing was converted. A number too large for a float, such as "1e99", is reported as not a
    // number, not as outside the range.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(read)) return "is not a number";
    if (!(read >= 0.0f && read <= 1.0f)) return "is outside 0..1";
    value = read;
    return nullptr;
}

bool readSetting(const std::string& text, std::string& key, float& value, std::string& error) {
    // Splitting at the last '=' lets a name contain one, since a number cannot: "a=b=0.5" gives
    // the key "a=b".
    const std::size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0) {
        error = "\"" + text + "\" is not NAME=VALUE or INDEX=VALUE";
        return false;
    }
    key = text.substr(0, eq);
    const std::string number = text.substr(eq + 1);
    // key is already set when the value is refused, so only value keeps its old content on this
    // failure.
    if (const char* why = readUnitValue(number.c_str(), value)) {
        error = key + ": \"" + number + "\" " + why;
        return false;
    }
    return true;
}

namespace {}  // namespace

bool readStateSettings(const unsigned char* data, std::size_t size, StateSettings& content,
                       std::string& error) {
    const StateFileContent file = readStateFile(data, size);
    if (file.error != nullptr) {
        error = file.error;
        return false;
    }
    // This also guards the copy below, which reads exactly stateSize bytes. Both refusals come
    // before content is touched, so it keeps its previous settings.
    if (file.stateBytes != stateSize) {
        error = "neither a state (" + std::to_string(stateSize) + " bytes; this file holds " +
                std::to_string(size) + ") nor a VST3 or .fxp preset of Quillon's";
        return false;
    }
    std::memcpy(content.state, file.state, stateSize);
    content.kind = stateFileKindText(file.kind);
    return true;
}

std::string shortestFloat(float value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    char text[32];
    // Nine significant digits are enough to bring any finite float back exactly, so the loop ends
    // with a faithful text. 0.7f stops at one digit; the float nearest to 1/3 needs eight,
    // "0.33333334".
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::vector<ParameterRow> parameterRows(const float* values) {
    std::vector<ParameterRow> rows;
    for (std::size_t i = 0; i < paramCount; ++i) {
        // formatValue's limit does not count the terminator, hence the extra character.
        char display[paramTextChars + 1];
        formatValue(values[i], display, paramTextChars);
        rows.push_back({static_cast<int>(i), paramName(i), values[i], display, paramLabel(i)});
    }
    return rows;
}

std::string parameterLine(const ParameterRow& row) {
    char line[128];
    // The blank before the label is written only when there is a label, so rows without one have
    // no trailing blank. Names shorter than eight characters are padded to keep the columns
    // aligned.
    std::snprintf(line, sizeof line, "%3d  %-8s  %-12s %s%s%s", row.index, row.name.c_str(),
                  shortestFloat(row.value).c_str(), row.display.c_str(),
                  row.label.empty() ? "" : " ", row.label.c_str());
    return line;
}

std::string parameterListing(const std::vector<ParameterRow>& rows, bool json) {
    std::string text;
    if (!json) {
        for (const ParameterRow& row : rows) text += parameterLine(row) + "\n";
        return text;
    }
    text = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParameterRow& row = rows[i];
        // The separator goes before each record except the first, because JSON allows no comma
        // after the last one.
        text += i == 0 ? "\n  " : ",\n  ";
        text += "{\"index\": " + std::to_string(row.index) + ", \"name\": ";
        appendJsonString(text, row.name);
        // JSON has no NaN or infinity: such a value is written as null.
        text += ", \"value\": " + (std::isfinite(row.value) ? shortestFloat(row.value) : "null");
        text += ", \"display\": ";
        appendJsonString(text, row.display);
        text += ", \"label\": ";
        appendJsonString(text, row.label);
        text += "}";
    }
    // With no rows the result is "[]" on one line, still a valid array.
    text += rows.empty() ? "]\n" : "\n]\n";
    return text;
}

std::string presetListing(bool json) {
    std::string text;
    if (!json) {
        for (std::size_t i = 0; i < presetCount(); ++i) {
            char line[256];
            // People count presets from 1 while preset() counts from 0, hence i + 1.
            std::snprintf(line, sizeof line, "%3zu  %-24s  %s\n", i + 1, preset(i)->name,
                          preset(i)->purpose);
            text += line;
        }
        return text + "Voiced at " + std::to_string(presetVoicingRate) +
               " Hz: at other rates the speaker chains sound otherwise.\n";
    }
    text = "[";
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        text += i == 0 ? "\n  " : ",\n  ";
        text += "{\"name\": ";
        appendJsonString(text, p.name);
        text += ", \"purpose\": ";
        appendJsonString(text, p.purpose);
        text += ", \"voicedAtHz\": " + std::to_string(presetVoicingRate);
        text += ", \"values\": {";
        for (std::size_t index = 0; index < paramCount; ++index) {
            text += index == 0 ? "" : ", ";
            appendJsonString(text, paramName(index));
            // Written without the null substitute that parameterListing uses, so the bank's values
            // must be finite for the output to be JSON.
            text += ": " + shortestFloat(p.values[index]);
        }
        text += "}}";
    }
    text += "\n]\n";
    return text;
}

}  // namespace quillon
