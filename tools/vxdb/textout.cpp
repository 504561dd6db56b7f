#include "textout.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "dbcommon/dbtypes.h"
#include "tamlib/strconv.h"

namespace vxdb {

namespace {

std::string CsvCell(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Width in characters, not bytes, so that non-ASCII text lines up.
size_t DisplayWidth(const std::string& text)
{
    size_t width = 0;
    for (const unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

}  // namespace

void PrintCsvRow(const std::vector<std::string>& cells)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + CsvCell(cells[i]);
    std::printf("%s\n", line.c_str());
}

void PrintTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                const char* noun)
{
    std::vector<size_t> widths(header.size());
    for (size_t i = 0; i < header.size(); ++i) widths[i] = DisplayWidth(header[i]);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
    const auto printRow = [&widths](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) line += " | ";
            line += cells[i];
            if (i + 1 < cells.size()) line += std::string(widths[i] - DisplayWidth(cells[i]), ' ');
        }
        std::printf("%s\n", line.c_str());
    };
    printRow(header);
    std::string rule;
    for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
    std::printf("%s\n", rule.c_str());
    for (const auto& row : rows) printRow(row);
    const std::string word = noun;
    const char* plural = !word.empty() && word.back() == 'x' ? "es" : "s";
    std::printf("(%zu %s%s)\n", rows.size(), noun, rows.size() == 1 ? "" : plural);
}

std::string Utf8(const WCHAR* text) { return text ? TamLib500::ToUtf8(text) : std::string(); }

std::string TableTypeName(uint32_t type)
{
    static const char* const NAMES[] = {"table", "view", "system table", "synonym", "procedure", "alias", "command"};
    if (type >= 1 && type <= std::size(NAMES)) return NAMES[type - 1];
    return "type " + std::to_string(type);
}

std::string ValueTypeText(uint32_t valueType)
{
    if (const WCHAR* name = valueTypeName(valueType)) return Utf8(name);
    return "value type " + std::to_string(valueType);
}

std::string FieldSizeText(uint32_t nBytes)
{
    if (nBytes == UINT32_MAX) return "no size limit";
    return std::to_string(nBytes) + (nBytes == 1 ? " byte" : " bytes");
}

std::string FieldTypeText(uint32_t valueType, uint32_t nBytes)
{
    return ValueTypeText(valueType) + ", " + FieldSizeText(nBytes);
}

}  // namespace vxdb
