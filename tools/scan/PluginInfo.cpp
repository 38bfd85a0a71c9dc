/*
 * Turns a scan result into the tab-separated line a probe child prints, reads such a line back,
 * and formats results as JSON or plain text. toRecord() and fromRecord() have to agree on twelve
 * fields in a fixed order, the tag first. Path and format are not in the record, so fromRecord()
 * leaves those members as the caller set them. When the status is not "ok", the reports give just
 * path, format, status and detail.
 */
#include "tools/scan/PluginInfo.h"

#include "tools/common/JsonReport.h"

#include <cstdio>
#include <sstream>

namespace {

// First field of a record, which tells it from other lines on the same output.
constexpr char kRecordTag[] = "PLUGIN";

/// Tabs and line breaks would split a record; a plug-in may put them in a name.
std::string field(const std::string& text)
{
    std::string clean = text;
    for (char& c : clean) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return clean;
}

// Accepts text only if the number reaches its end: "12" gives 12, while "12x" uses two of three
// characters and fails. stoi throws on empty or out-of-range text, which ends as false too.
bool toInt(const std::string& text, int& value)
{
    try {
        std::size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

} // namespace

std::string PluginInfo::toRecord() const
{
    std::ostringstream out;
    // The text fields go through field(), since a tab inside one would shift all the fields after
    // it.
    out << kRecordTag << '\t' << field(name) << '\t' << field(vendor) << '\t' << field(version) << '\t' << field(kind)
        << '\t' << inputs << '\t' << outputs << '\t' << latency << '\t' << parameters << '\t' << field(classId) << '\t'
        << field(status) << '\t' << field(detail);
    return out.str();
}

bool PluginInfo::fromRecord(const std::string& line, PluginInfo& info)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');)
        fields.push_back(part);
    if (fields.size() == 11)
        fields.emplace_back(); // an empty detail leaves no field after the last tab
    if (fields.size() != 12 || fields[0] != kRecordTag)
        return false;
    // The texts are stored before the numbers are checked, so `info` may be partly overwritten
    // when the result is false.
    info.classId = fields[9];
    info.status = fields[10];
    info.detail = fields[11];
    info.name = fields[1];
    info.vendor = fields[2];
    info.version = fields[3];
    info.kind = fields[4];
    return toInt(fields[5], info.inputs) && toInt(fields[6], info.outputs) && toInt(fields[7], info.latency)
        && toInt(fields[8], info.parameters);
}

std::string PluginInfo::toJson() const
{
    std::ostringstream out;
    out << "{\"path\":" << JsonReport::quoted(path) << ",\"format\":" << JsonReport::quoted(format)
        << ",\"status\":" << JsonReport::quoted(status);
    if (status != "ok")
        return out.str() + ",\"detail\":" + JsonReport::quoted(detail) + "}";
    out << ",\"name\":" << JsonReport::quoted(name) << ",\"vendor\":" << JsonReport::quoted(vendor)
        << ",\"version\":" << JsonReport::quoted(version) << ",\"kind\":" << JsonReport::quoted(kind)
        << ",\"inputs\":" << inputs << ",\"outputs\":" << outputs << ",\"latency\":" << latency
        << ",\"parameters\":" << parameters;
    if (!classId.empty())
        out << ",\"class_id\":" << JsonReport::quoted(classId);
    out << "}";
    return out.str();
}

std::string PluginInfo::toText() const
{
    std::ostringstream out;
    if (status != "ok") {
        out << format << "  " << status << "  " << path << "  (" << detail << ")";
        return out.str();
    }
    out << format << "  " << kind << "  " << name << " — " << vendor << " " << version << "  " << inputs << " in / "
        << outputs << " out, latency " << latency << ", " << parameters << " parameters";
    if (!classId.empty())
        out << ", class " << classId;
    out << "  " << path;
    return out.str();
}

std::string toJsonArray(const std::vector<PluginInfo>& plugins)
{
    std::string out = "[";
    // The first object follows a bare line break and later ones a comma; an empty list stays on
    // one line as [].
    for (std::size_t i = 0; i < plugins.size(); ++i)
        out += (i ? ",\n " : "\n ") + plugins[i].toJson();
    return out + (plugins.empty() ? "]" : "\n]");
}
