// Writes the bundle's description at build time from the parameter table and the shared
// identity: manifest.ttl, quillon.ttl and presets.ttl (the factory bank) in the given folder.
// Usage: quillon-lv2-describe <bundle folder> <binary file name>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "description/description.h"
#include "description/identity.h"
#include "description/presets.h"
#include "engine/params.h"
#include "formats/lv2/ports.h"

namespace {

// The licence of the project (LICENSE), as hosts and package indexes read it.
constexpr const char* licenseUri = "https://spdx.org/licenses/MIT";

// The shortest decimal (with a point, no exponent) that reads back as exactly value.
std::string decimal(float value) {
    char text[64];
    for (int digits = 1; digits < 50; ++digits) {
        std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

// The major, minor and micro numbers of a "1.2.3" version text.
bool parseVersion(const char* text, unsigned version[3]) {
    return std::sscanf(text, "%u.%u.%u", &version[0], &version[1], &version[2]) == 3;
}

bool writeFile(const std::string& path, const std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written;
}

const char* prefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

// A text as a Turtle string: quotes and backslashes escaped.
std::string quoted(const char* text) {
    std::string q = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') q += '\\';
        q += *c;
    }
    return q + "\"";
}

const char* presetPrefix = "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";

// A preset's URI: the base, its place in the bank (so that the URIs sort as the bank does)
// and its name in lower case, blanks as hyphens.
std::string presetUri(std::size_t index) {
    std::string slug;
    for (const char* c = quillon::preset(index)->name; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            slug += static_cast<char>(*c - 'A' + 'a');
        else if ((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))
            slug += *c;
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    char place[8];
    std::snprintf(place, sizeof place, "%02u", static_cast<unsigned>(index + 1));
    return std::string(quillon::lv2PresetUriBase) + place + "-" + slug;
}

std::string manifest(const std::string& binary) {
    std::string t = "# Written at build time from the parameter table; do not edit.\n";
    t += prefixes;
    t += presetPrefix;
    t += "\n<" + std::string(quillon::lv2PluginUri) + ">\n";
    t += "    a lv2:Plugin ;\n";
    t += "    lv2:binary <" + binary + "> ;\n";
    t += "    rdfs:seeAlso <quillon.ttl> .\n";
    for (std::size_t i = 0; i < quillon::presetCount(); ++i) {
        t += "\n<" + presetUri(i) + ">\n";
        t += "    a pset:Preset ;\n";
        t += "    lv2:appliesTo <" + std::string(quillon::lv2PluginUri) + "> ;\n";
        t += "    rdfs:seeAlso <presets.ttl> .\n";
    }
    return t;
}

std::string presets() {
    using namespace quillon;
    std::string t = "# Written at build time from the factory bank; do not edit.\n";
    t += prefixes;
    t += presetPrefix;
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        t += "\n<" + presetUri(i) + ">\n";
        t += "    a pset:Preset ;\n";
        t += "    lv2:appliesTo <" + std::string(lv2PluginUri) + "> ;\n";
        t += "    rdfs:label " + quoted(p.name) + " ;\n";
        t += "    rdfs:comment " + quoted(p.purpose) + " ;\n";
        t += "    lv2:port";
        for (std::size_t index = 0; index < paramCount; ++index) {
            char symbol[32];
            lv2::controlSymbol(index, symbol, sizeof symbol);
            t += index == 0 ? " [\n" : " , [\n";
            t += "        lv2:symbol \"" + std::string(symbol) + "\" ;\n";
            t += "        pset:value " + decimal(p.values[index]) + "\n    ]";
        }
        t += " .\n";
    }
    return t;
}

std::string plugin(const unsigned version[3]) {
    using namespace quillon;
    std::string t = "# Written at build time from the parameter table; do not edit.\n";
    t += prefixes;
    t += "\n<" + std::string(lv2ProjectUri) + ">\n";
    t += "    a doap:Project ;\n";
    t += "    doap:name " + quoted(effectName) + " ;\n";
    t += "    doap:maintainer [ foaf:name " + quoted(vendorName) + " ] .\n";
    // Audio ports 0 and 1 are the stereo input, 2 and 3 the stereo output.
    for (const bool input : {true, false}) {
        t += "\n<" + std::string(input ? lv2InputGroupUri : lv2OutputGroupUri) + ">\n";
        t += std::string("    a pg:StereoGroup , ") + (input ? "pg:InputGroup" : "pg:OutputGroup") +
             " ;\n";
        t += std::string("    lv2:symbol \"") + (input ? "in" : "out") + "\" ;\n";
        t += "    lv2:name " + quoted(input ? inputName : outputName) + " .\n";
    }
    t += "\n<" + std::string(lv2PluginUri) + ">\n";
    t += "    a lv2:Plugin , lv2:EQPlugin , doap:Project ;\n";
    t += "    doap:name " + quoted(effectName) + " ;\n";
    t += "    doap:shortdesc " + quoted(effectSummary) + " ;\n";
    t += "    rdfs:comment " + quoted(effectDescription) + " ;\n";
    t += "    doap:maintainer [ foaf:name " + quoted(vendorName) + " ] ;\n";
    t += "    doap:license <" + std::string(licenseUri) + "> ;\n";
    t += "    doap:release [ doap:revision " + quoted(versionText) + " ] ;\n";
    t += "    lv2:project <" + std::string(lv2ProjectUri) + "> ;\n";
    t += "    lv2:minorVersion " + std::to_string(version[1]) + " ;\n";
    t += "    lv2:microVersion " + std::to_string(version[2]) + " ;\n";
    t += "    lv2:optionalFeature lv2:hardRTCapable , lv2:isLive ;\n";
    t += "    pg:mainInput <" + std::string(lv2InputGroupUri) + "> ;\n";
    t += "    pg:mainOutput <" + std::string(lv2OutputGroupUri) + "> ;\n";
    t += "    lv2:port";
    for (std::uint32_t port = 0; port < lv2::portCount; ++port) {
        t += port == 0 ? " [\n" : " , [\n";
        if (port < lv2::portFirstControl) {
            const lv2::AudioPortInfo& audio = lv2::audioPorts[port];
            t += std::string("        a lv2:AudioPort , ") +
                 (audio.input ? "lv2:InputPort" : "lv2:OutputPort") + " ;\n";
            t += "        lv2:index " + std::to_string(port) + " ;\n";
            t += "        lv2:symbol \"" + std::string(audio.symbol) + "\" ;\n";
            t += "        lv2:name " + quoted(audio.name) + " ;\n";
            t += "        rdfs:comment " + quoted(audio.comment) + " ;\n";
            t += "        pg:group <" +
                 std::string(audio.input ? lv2InputGroupUri : lv2OutputGroupUri) + "> ;\n";
            t += std::string("        lv2:designation ") + (audio.left ? "pg:left" : "pg:right") +
                 "\n";
        } else {
            const std::size_t index = port - lv2::portFirstControl;
            char symbol[32];
            lv2::controlSymbol(index, symbol, sizeof symbol);
            t += "        a lv2:ControlPort , lv2:InputPort ;\n";
            t += "        lv2:index " + std::to_string(port) + " ;\n";
            t += "        lv2:symbol \"" + std::string(symbol) + "\" ;\n";
            t += "        lv2:name " + quoted(paramName(index)) + " ;\n";
            t += "        rdfs:comment " + quoted(paramComment(index)) + " ;\n";
            t += "        lv2:default " + decimal(paramDefault(index)) + " ;\n";
            t += "        lv2:minimum " + decimal(paramMinimum) + " ;\n";
            t += "        lv2:maximum " + decimal(paramMaximum) + "\n";
        }
        t += "    ]";
    }
    t += " .\n";
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <binary file name>\n", argv[0]);
        return 1;
    }
    unsigned version[3] = {};
    if (!parseVersion(quillon::versionText, version)) {
        std::fprintf(stderr, "%s: version text \"%s\" is not major.minor.micro\n", argv[0],
                     quillon::versionText);
        return 1;
    }
    const std::string folder = argv[1];
    if (!writeFile(folder + "/manifest.ttl", manifest(argv[2])) ||
        !writeFile(folder + "/quillon.ttl", plugin(version)) ||
        !writeFile(folder + "/presets.ttl", presets())) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
