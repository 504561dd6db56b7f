// Filter criteria and Sort texts from report designers, parsed against the
// columns of a small rowset and evaluated on each of its rows.
#include <memory>

#include "adodb/cursor.h"
#include "fuzzinput.h"

namespace {

const std::shared_ptr<adocore::RowSet>& Rows()
{
    // Built on the first input and then shared by all later ones through a pointer to const, so
    // parsing and matching start from the same rows each time.
    static const std::shared_ptr<adocore::RowSet> rows = [] {
        using dbprov::Value;
        std::vector<dbprov::ColumnInfo> columns(5);
        columns[0].name = u"id";
        columns[0].type = adInteger;
        columns[1].name = u"name";
        columns[1].type = adVarWChar;
        columns[2].name = u"when";
        columns[2].type = adDBTimeStamp;
        columns[3].name = u"amount";
        columns[3].type = adDouble;
        columns[4].name = u"first name";
        columns[4].type = adVarWChar;
        dbprov::MemoryRowStream stream(columns);
        // The three rows together cover edge cases for comparisons: nulls in three of the columns,
        // a negative date, negative zero, the largest 32-bit integer, an empty text, a quote
        // inside a text, the characters * % _ and an accented letter in both cases.
        stream.addRow({Value::ofInt(1), Value::ofText(u"anna"), Value::ofDate(45000.5), Value::ofDouble(2.5),
                       Value::ofText(u"O'Neil")});
        stream.addRow({Value::ofInt(-7), Value::null(), Value::ofDate(-1.25), Value::ofDouble(-0.0),
                       Value::ofText(u"")});
        stream.addRow({Value::ofInt(2147483647), Value::ofText(u"B*b%_"), Value::null(), Value::null(),
                       Value::ofText(u"\u00e9\u00c9")});
        return adocore::RowSet::Fill(stream, 0);
    }();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string text = vxfuzz::DecodeText(data, size);
    const adocore::RowSet& rows = *Rows();
    try {
        const adocore::Criteria criteria(text, rows.columns());
        for (uint32_t row = 0; row < rows.rowCount(); ++row) criteria.matches(rows, row);
    } catch (const adocore::EngineError&) {
    }
    // Sort gets its own try block, so a text rejected as a filter is still parsed as a sort order.
    try {
        adocore::ParseSort(text, rows.columns());
    } catch (const adocore::EngineError&) {
    }
    return 0;
}
