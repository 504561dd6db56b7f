/*
 * Turns driver codes and texts into UTF-8 and writes CSV rows and aligned tables to stdout. CSV
 * cells are only quoted, whereas table cells are first escaped, then measured in terminal columns
 * and padded. The measuring decodes UTF-8 itself but relies on the process locale for character
 * widths, so UseUtf8Ctype has to run before the first table. The functions that name codes fall
 * back to the number, so an unknown code still gives a readable text.
 */
#include "textout.h"

#include <wchar.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <iterator>

#include "dbcommon/dbtypes.h"
#include "vxdb_shared/dberror.h"
#include "tamlib/strconv.h"

namespace vxdb {

namespace {

std::string CsvCell(const std::string& text)
{
    // An empty text is quoted, so that it differs from a null (nothing).
    if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // A quote inside the cell is doubled, so a"b is written as "a""b".
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The code points of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
std::u32string CodePoints(const std::string& text)
{
    std::u32string points;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The leading bits of the first byte give the length of the sequence, and 0 marks a byte
        // that cannot start one. The bytes C3 A9 have length 2: the first leaves 3, and shifting
        // that by six and adding 0x29 gives 0xE9.
        const size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        char32_t point = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        // Checks that the sequence ends within the text before the loop reads its further bytes.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        points += valid ? point : char32_t(byte);
        // After a bad sequence only its first byte is passed over, so the bytes behind it are
        // tried again as starts of their own.
        i += valid ? length : 1;
    }
    return points;
}

// Width in terminal columns: wide (CJK, emoji) characters take two, combining
// ones none, so that the columns line up.
size_t DisplayWidth(const std::string& text)
{
    size_t width = 0;
    for (const char32_t point : CodePoints(text)) {
        const int columns = wcwidth(static_cast<wchar_t>(point));
        // wcwidth answers -1 for a character it cannot print, which is counted as one column; cast
        // to size_t as it is, it would become a huge width.
        width += columns < 0 ? 1 : static_cast<size_t>(columns);
    }
    return width;
}

// Line breaks and tabs inside a value would break the table's rows.
std::string TableCell(const std::string& text)
{
    if (text.find_first_of("\n\r\t") == std::string::npos) return text;
    std::string escaped;
    for (const char c : text) {
        escaped += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : c == '\t' ? std::string("\\t")
                                                                                    : std::string(1, c);
    }
    return escaped;
}

}  // namespace

void PrintCsvRow(const std::vector<std::string>& cells, const std::vector<bool>& nulls)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) line += ",";
        // nulls may be shorter than cells, and a cell beyond its end is not null. The cells a,
        // empty, empty with nulls false, true print as a,,"" because only the second is a null.
        if (i >= nulls.size() || !nulls[i]) line += CsvCell(cells[i]);
    }
    std::printf("%s\n", line.c_str());
}

// Goes over the rows twice, first to find the widest cell of each column and then to print. With
// no rows it still prints the header, the rule and a count of 0.
void PrintTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rawRows,
                const char* noun)
{
    std::vector<std::vector<std::string>> rows = rawRows;
    for (auto& row : rows) {
        // Escaping comes before measuring, since a tab turned into a backslash and a t takes two
        // columns.
        for (auto& cell : row) cell = TableCell(cell);
    }
    std::vector<size_t> widths(header.size());
    for (size_t i = 0; i < header.size(); ++i) widths[i] = DisplayWidth(header[i]);
    for (const auto& row : rows) {
        // widths has one entry for each header cell, so no row may have more cells than the
        // header; a shorter row is fine.
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
    const auto printRow = [&widths](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) line += " | ";
            line += cells[i];
            // The width is the largest in its column, so the subtraction cannot go below zero. The
            // last cell gets no padding, which keeps lines free of trailing blanks.
            if (i + 1 < cells.size()) line += std::string(widths[i] - DisplayWidth(cells[i]), ' ');
        }
        std::printf("%s\n", line.c_str());
    };
    printRow(header);
    std::string rule;
    // The joint is as wide as the separator between cells, so the plus falls under the bar: widths
    // 4 and 2 give -----+---.
    for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
    std::printf("%s\n", rule.c_str());
    for (const auto& row : rows) printRow(row);
    const std::string word = noun;
    // A noun ending in x takes "es": 2 rows of "index" print "(2 indexes)" and 1 row prints "(1
    // index)".
    const char* plural = !word.empty() && word.back() == 'x' ? "es" : "s";
    std::printf("(%zu %s%s)\n", rows.size(), noun, rows.size() == 1 ? "" : plural);
}

void UseUtf8Ctype()
{
    // setlocale answers null and changes nothing when the locale is not there, which leads to the
    // environment's. Only the character type is set, so number formats stay as they were.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

std::string StatusText(uint32_t status)
{
    static const struct {
        uint32_t code;
        const char* name;
    } NAMES[] = {
        {DbErr_NoError, "DbErr_NoError"},
        {DbErr_OutOfMemory, "DbErr_OutOfMemory"},
        {DbErr_GeneralFailure, "DbErr_GeneralFailure"},
        {DbErr_InvalidArgument, "DbErr_InvalidArgument"},
        {DbErr_NotSupported, "DbErr_NotSupported"},
        {DbErr_UnknownInfoCode, "DbErr_UnknownInfoCode"},
        {DbErr_InfoNeedsServerHandle, "DbErr_InfoNeedsServerHandle"},
        {DbErr_LogonFailed, "DbErr_LogonFailed"},
        {DbErr_DataSourceUnreachable, "DbErr_DataSourceUnreachable"},
        {DbErr_TempFileOpenFailed, "DbErr_TempFileOpenFailed"},
        {DbErr_TableNotFound, "DbErr_TableNotFound"},
        {DbErr_StillExecuting, "DbErr_StillExecuting"},
        {DbErr_NotAnAdoRecordset, "DbErr_NotAnAdoRecordset"},
        {DbErr_ChildFieldUnreachable, "DbErr_ChildFieldUnreachable"},
        {DbErr_RowsetFailed, "DbErr_RowsetFailed"},
        {DbErr_FieldNotFound, "DbErr_FieldNotFound"},
        {DbErr_NoMoreRecords, "DbErr_NoMoreRecords"},
        {DbErr_MoveFirstFailed, "DbErr_MoveFirstFailed"},
        {DbErr_ConversionFailed, "DbErr_ConversionFailed"},
        {DbErr_BufferTooSmall, "DbErr_BufferTooSmall"},
        {DbErr_ComponentUnavailable, "DbErr_ComponentUnavailable"},
        {DbErr_SessionKind0, "DbErr_SessionKind0"},
        {DbErr_SessionKind1, "DbErr_SessionKind1"},
        {DbErr_SessionKind2, "DbErr_SessionKind2"},
        {DbErr_SessionKind3, "DbErr_SessionKind3"},
        {DbErr_SessionKind4, "DbErr_SessionKind4"},
    };
    for (const auto& entry : NAMES) {
        // The number comes first in both forms, so a code missing from the list loses only its
        // name.
        if (entry.code == status) return std::to_string(status) + " (" + entry.name + ")";
    }
    return std::to_string(status);
}

std::string Utf8(const WCHAR* text) { return text ? TamLib500::ToUtf8(text) : std::string(); }

std::string TableTypeName(uint32_t type)
{
    static const char* const NAMES[] = {"table", "view", "system table", "synonym", "procedure", "alias", "command"};
    // Codes start at 1 and the array at 0, so 1 gives "table" and 7 "command". Testing the lower
    // bound keeps 0 from wrapping to a huge index; 0 and 8 come out as "type 0" and "type 8".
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
    // Tested first, as this value marks an unlimited field and would otherwise print as a length
    // of some four billion bytes.
    if (nBytes == UINT32_MAX) return "no size limit";
    return std::to_string(nBytes) + (nBytes == 1 ? " byte" : " bytes");
}

std::string FieldTypeText(uint32_t valueType, uint32_t nBytes)
{
    return ValueTypeText(valueType) + ", " + FieldSizeText(nBytes);
}

}  // namespace vxdb
