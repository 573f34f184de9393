// What the command-line programs (quillon-render, quillon-jack) read from a person and
// print for one, written once: their arguments, a parameter value as typed, the settings a
// state file holds (a bare state, or a .vstpreset or .fxp of this plug-in), and the listings
// of the parameters and of the factory bank, as text or as JSON.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "description/description.h"

namespace quillon {

// A command line's arguments as the programs read them: an option's value is the next
// argument ("--preset 7") or, for a long option, what follows '=' ("--preset=7").
class ArgumentReader {
public:
    ArgumentReader(int argc, const char* const* argv) noexcept : argc_(argc), argv_(argv) {}
    // Moves to the next argument; false after the last.
    bool next();
    // The argument, without a long option's "=value".
    const std::string& option() const noexcept { return option_; }
    // The option's value; false, with error saying so, when it has none.
    bool value(std::string& text, std::string& error);
    // For an option that takes no value: false, with error saying so, when it was given one.
    bool noValue(std::string& error) const;

private:
    int argc_;
    const char* const* argv_;
    int at_ = 0;
    std::string option_;
    std::string inlineValue_;
    bool hasInlineValue_ = false;
};

// Reads a parameter value as typed: a finite decimal number from 0 to 1 and nothing else
// (no blanks, no hexadecimal, no "inf"), rounded once to the nearest float. Null when read;
// otherwise the reason, to follow the text in a message ("is not a number", "is outside
// 0..1"), and value is left as it was.
const char* readUnitValue(const char* text, float& value) noexcept;

// A parameter setting as typed after --param: KEY=VALUE, split at the last '=', the key (a
// name or an index, which the caller resolves) before it and a value readUnitValue takes
// after it. False, with error ("\"x\" is not NAME=VALUE or INDEX=VALUE", or "KEY: \"v\" is
// outside 0..1"), when there is no key or the value is refused.
bool readSetting(const std::string& text, std::string& key, float& value, std::string& error);

// What a state file held: the settings, and what kind of file gave them (the text of
// stateFileKindText: "the bare state", "a VST3 preset (.vstpreset)", ...).
struct StateSettings {
    unsigned char state[stateSize] = {};
    const char* kind = nullptr;
};

// Reads Quillon's settings from a file's bytes as readStateFile (preset_files.h) tells them
// apart: exactly stateSize bytes of a bare state (what --state-out writes), or a .vstpreset
// or chunk .fxp of this plug-in. Anything else is refused with a text that says what the
// file is (another preset file a user may have) or why it cannot be read. True when read.
bool readStateSettings(const unsigned char* data, std::size_t size, StateSettings& content,
                       std::string& error);

// One row of a parameter listing. A program that hosts any plug-in fills the rows from it;
// parameterRows fills them from Quillon's description.
struct ParameterRow {
    int index = 0;
    std::string name;
    float value = 0.0f;
    std::string display;
    std::string label;
};

// The ten parameters at values[0..paramCount-1], with their display texts.
std::vector<ParameterRow> parameterRows(const float* values);
// Index, name, value (the shortest decimal that reads back as the same float) and display
// text, one row a line; or a JSON array of records (a NaN or infinite value as null).
std::string parameterListing(const std::vector<ParameterRow>& rows, bool json);
// The row of one parameter as parameterListing writes it, without the newline.
std::string parameterLine(const ParameterRow& row);
// The factory bank: number (from 1), name and purpose, one preset a line, and the rate the
// presets are voiced at; or a JSON array of records with the name, the purpose, that rate
// and the values by parameter name.
std::string presetListing(bool json);

// The shortest decimal that reads back as the same float ("0.7", not "0.699999988"); "nan",
// "inf" and "-inf" for the others.
std::string shortestFloat(float value);
// Appends text to out as a JSON string, quoted and escaped.
void appendJsonString(std::string& out, const std::string& text);

// A program's main: runs body and answers its exit code. The program's own Error (which has
// code()) is one line "program: message" on standard error and its code; running out of
// memory or any other exception is one line and failureCode.
template <class Error, class Body>
int runProgram(const char* program, int failureCode, Body&& body) noexcept {
    try {
        return body();
    } catch (const Error& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return e.code();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", program);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: failed\n", program);
    }
    return failureCode;
}

}  // namespace quillon
