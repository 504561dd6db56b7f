/*
 * Executes a command through the driver's exported functions and prints the resulting rowset as a
 * table or as CSV. Control runs in a fixed order: look up the exports, poll the execution until it
 * ends, fetch the field list, bind a column per field, then read record by record. A field, its
 * binding, its header and its cell share one index throughout. A Rowset holds what the driver
 * handed out, so an early return after an error or an interrupt still gives it back. The option
 * parser fills the settings that choose the record limit, the output form and the text for a null.
 */
#include "results.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "com/safearray.h"
#include "com/variant.h"
#include "dbcommon/dbdatetime.h"
#include "dbcommon/vtconvert.h"
#include "interrupt.h"
#include "tamlib/strconv.h"
#include "textout.h"
#include "verbs.h"
#include "vxdb_shared/dbrowset.h"

namespace vxdb {

namespace {

// The driver functions one run needs, looked up together. A pointer is null when the lookup fails,
// so complete() has to be true before any of them is called; the destructor of Rowset calls three
// of them without a test of its own.
struct ReadExports {
    decltype(&::DbExecuteQuery) execute;
    decltype(&::DbCloseRowset) close;
    decltype(&::DbFetchRowsetFields) fetchFields;
    decltype(&::DbFreeFieldList) freeFields;
    decltype(&::DbBindToField) bind;
    decltype(&::DbFreeFieldBinding) freeBinding;
    decltype(&::DbReadRecord) read;
    decltype(&::DbReadVariantColumnValue) readValue;
    decltype(&::DbCancelQuery) cancel;

    explicit ReadExports(Driver& driver)
        : execute(VXDB_BIND(driver, DbExecuteQuery)),
          close(VXDB_BIND(driver, DbCloseRowset)),
          fetchFields(VXDB_BIND(driver, DbFetchRowsetFields)),
          freeFields(VXDB_BIND(driver, DbFreeFieldList)),
          bind(VXDB_BIND(driver, DbBindToField)),
          freeBinding(VXDB_BIND(driver, DbFreeFieldBinding)),
          read(VXDB_BIND(driver, DbReadRecord)),
          readValue(VXDB_BIND(driver, DbReadVariantColumnValue)),
          cancel(VXDB_BIND(driver, DbCancelQuery))
    {
    }
    bool complete() const
    {
        return execute && close && fetchFields && freeFields && bind && freeBinding && read && readValue && cancel;
    }
};

// What the driver handed out for one run, given back on every exit.
struct Rowset {
    // A reference, so the ReadExports object has to outlive the Rowset. ExecuteAndPrint declares
    // it first, and locals are destroyed in reverse order.
    const ReadExports& api;
    DbRowsetHandle* handle = nullptr;
    uint32_t nFields = 0;
    DbFieldInfo** fields = nullptr;
    std::vector<DbFieldBinding*> bindings;

    explicit Rowset(const ReadExports& exports) : api(exports) {}
    ~Rowset()
    {
        // Bindings and the field list were obtained through the rowset's handle, so they go back
        // before the handle is closed. Members still null or empty are skipped, which makes an
        // exit at any stage work.
        for (DbFieldBinding* binding : bindings) api.freeBinding(binding);
        if (fields) api.freeFields(nFields, fields);
        if (handle) api.close(handle, nullptr);
    }
};

std::string BytesAsHex(const VARIANT& value)
{
    SAFEARRAY* array = value.parray;
    // These bounds describe an empty array, for which the loop below does not run. A missing array
    // and a failed call give the same "0x" as an array of no bytes.
    LONG low = 0, high = -1;
    void* data = nullptr;
    if (!array || FAILED(SafeArrayGetLBound(array, 1, &low)) || FAILED(SafeArrayGetUBound(array, 1, &high)) ||
        FAILED(SafeArrayAccessData(array, &data))) {
        return "0x";
    }
    static const char DIGITS[] = "0123456789abcdef";
    std::string text = "0x";
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The data pointer addresses the first element whatever the lower bound is, so the index
    // counts from 0 to high - low. A byte of 31 becomes "1f": 31 >> 4 is 1 and 31 & 15 is 15.
    for (LONG i = 0; i <= high - low; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    // Ends the access begun above, which keeps the array locked; the caller clears the VARIANT
    // afterwards.
    SafeArrayUnaccessData(array);
    return text;
}

// An OLE date as its field's type shows it: "YYYY-MM-DD" for a date,
// "HH:MM:SS" for a time, both for a date and time, with ".mmm" when the
// milliseconds are not 0.
std::string OleDateText(double date, uint32_t valueType)
{
    // The fraction counts away from zero before 30 December 1899.
    auto days = static_cast<int64_t>(std::trunc(date));
    // The time is the distance from the whole day, without its sign. For -1.25 the day is -1 and
    // the distance 0.25, so 21600000 milliseconds: 1899-12-29 06:00:00.
    auto milliseconds = static_cast<int64_t>(std::llround(std::fabs(date - static_cast<double>(days)) * 86400000.0));
    if (milliseconds >= 86400000) {
        milliseconds -= 86400000;
        days += date < 0 ? -1 : 1;
    }
    int16_t year = 0;
    uint16_t month = 0, day = 0;
    // Day 0 of an OLE date is 30 December 1899, so the count is added to that day's Julian number.
    // A value of 2.0 gives 1900-01-01.
    DateFromJulianDay(static_cast<int32_t>(JulianDayFromDate(1899, 12, 30) + days), year, month, day);
    char dateText[32], timeText[32];
    std::snprintf(dateText, sizeof(dateText), "%04d-%02u-%02u", year, month, day);
    const auto seconds = milliseconds / 1000;
    std::snprintf(timeText, sizeof(timeText), "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    std::string time = timeText;
    if (milliseconds % 1000) {
        char fraction[8];
        std::snprintf(fraction, sizeof(fraction), ".%03lld", static_cast<long long>(milliseconds % 1000));
        time += fraction;
    }
    // VT_DATE is one variant type for all three kinds, so the field's type decides which part is
    // shown. Any other type gets both parts.
    if (valueType == dateValue) return dateText;
    if (valueType == timeValue) return time;
    return std::string(dateText) + " " + time;
}

// Null is told apart from an empty text.
std::string ValueText(const VARIANT& value, uint32_t valueType, bool& isNull)
{
    // Both variant types count as null. The returned text is empty then, so a caller has to look
    // at `isNull` to know a null from a real empty text.
    isNull = value.vt == VT_EMPTY || value.vt == VT_NULL;
    if (isNull) return std::string();
    if (value.vt == (VT_ARRAY | VT_UI1)) return BytesAsHex(value);
    if (value.vt == VT_DATE) return OleDateText(value.date, valueType);
    return VariantToString(value).toUtf8();
}

}  // namespace

bool ParseResultOptions(std::vector<std::string>& args, ResultOptions& options, std::string& error)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--csv") {
            options.csv = true;
        } else if (args[i] == "--null") {
            if (i + 1 == args.size()) {
                error = "--null wants a text";
                return false;
            }
            // The next argument is taken as it stands, even if it looks like an option: "--null
            // --csv" shows nulls as "--csv" and does not turn on CSV.
            options.nullText = args[++i];
        } else if (args[i] == "--max-records") {
            if (i + 1 == args.size()) {
                error = "--max-records wants a number";
                return false;
            }
            const std::string& text = args[++i];
            char* end = nullptr;
            // strtoull sets errno on overflow but does not reset it on success, so an older ERANGE
            // would refuse a good number.
            errno = 0;
            const unsigned long long count = std::strtoull(text.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the result, so the sign is tested
            // separately. `*end` refuses trailing text as in "10x", and the last test keeps the
            // cast from cutting the value: 4294967296 would become 0, which means no limit.
            if (text.empty() || text[0] == '-' || *end || errno == ERANGE || count > UINT32_MAX) {
                error = "--max-records wants a number from 0 to 4294967295, not \"" + text + "\"";
                return false;
            }
            options.maxRecords = static_cast<uint32_t>(count);
        } else {
            rest.push_back(args[i]);
        }
    }
    // `args` is replaced only on success; after a malformed option it is unchanged, though
    // `options` may already hold earlier values.
    args = std::move(rest);
    return true;
}

void FillQueryOptions(const ResultOptions& options, DbQueryOptions& queryOptions)
{
    queryOptions.maxRecords = options.maxRecords;
    queryOptions.asyncExecution = options.async ? 1 : 0;
}

// The session has to be logged on already, as its handle goes into the calls. The command text
// must stay unchanged during the polling, since each poll passes it again.
int ExecuteAndPrint(Driver& driver, const Session& session, uint32_t kind, const DbQueryDefinition* definition,
                    const std::u16string& commandText, const ResultOptions& options)
{
    const ReadExports api(driver);
    if (!api.complete()) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }
    DbQueryOptions queryOptions;
    FillQueryOptions(options, queryOptions);
    // Always asynchronous underneath, so that the rowset's handle is there to
    // cancel while the statement runs; only --async says so.
    queryOptions.asyncExecution = 1;

    Rowset rowset(api);
    const CancellableStep step;
    bool cancelled = false;
    // Sends at most one cancel per run. Without a handle there is nothing to cancel and the flag
    // stays false, so a later poll can still send it.
    const auto cancel = [&]() {
        if (cancelled || !rowset.handle) return;
        cancelled = true;
        DbErrorInfo* error = nullptr;
        api.cancel(session.handle(), rowset.handle, &error);
        FreeErrors(driver, error);
    };
    const auto interrupted = [&]() {
        cancel();
        std::fprintf(stderr, "vxdb: interrupted, the query was cancelled\n");
        return ExitCode_Interrupted;
    };
    // Each round repeats the call with the same arguments and the same handle variable, until the
    // status is something other than still executing.
    for (unsigned polls = 0;;) {
        DbErrorInfo* error = nullptr;
        const uint32_t status = api.execute(session.handle(), kind, definition, &queryOptions, commandText.c_str(),
                                            nullptr, &rowset.handle, nullptr, &error);
        if (status == DbErr_StillExecuting) {
            FreeErrors(driver, error);
            // The loop goes on after a cancel, because the statement has ended only when the
            // driver answers with another status.
            if (Interrupted()) cancel();
            if (options.async && polls++ == 0) std::fprintf(stderr, "DbExecuteQuery: 300, polling\n");
            PollPause();
            continue;
        }
        if (Interrupted()) {
            FreeErrors(driver, error);
            // An interrupt wins over the final status. After a failure the handle is cleared, so
            // interrupted() sends no cancel and the destructor closes nothing; after a success the
            // rowset is cancelled and then closed.
            if (status != DbErr_NoError) rowset.handle = nullptr;
            return interrupted();
        }
        if (status != DbErr_NoError) {
            PrintErrors(driver, "DbExecuteQuery", status, error);
            rowset.handle = nullptr;  // a failed execution destroys its handle
            return ExitCode_DriverFailed;
        }
        FreeErrors(driver, error);
        break;
    }

    DbErrorInfo* error = nullptr;
    uint32_t status = api.fetchFields(rowset.handle, &rowset.nFields, &rowset.fields, &error);
    if (status != DbErr_NoError) {
        PrintErrors(driver, "DbFetchRowsetFields", status, error);
        return ExitCode_DriverFailed;
    }
    if (rowset.nFields == 0) {
        // A statement without a result has no records to read.
        if (!options.csv) std::printf("(no fields)\n");
        return ExitCode_Ok;
    }
    std::vector<std::string> header;
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < rowset.nFields; ++i) {
        const DbFieldInfo* field = rowset.fields[i];
        // A missing field entry or name becomes an empty text, so that the headers stay in step
        // with the field indexes.
        names.push_back(field && field->name ? field->name : u"");
        header.push_back(TamLib500::ToUtf8(names.back()));
    }
    if (!options.csv) {
        std::printf("fields:\n");
        for (uint32_t i = 0; i < rowset.nFields; ++i) {
            const DbFieldInfo* field = rowset.fields[i];
            std::printf("  %u %s: %s\n", i + 1, header[i].c_str(),
                        field ? FieldTypeText(field->valueType, field->nBytesInField).c_str() : "");
        }
    }

    // By position: a field without a name, or with another's, binds as well.
    for (uint32_t i = 0; i < rowset.nFields; ++i) {
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByOrdinal;
        // Ordinals count from 1, the loop from 0.
        info.fieldOrdinal = static_cast<int32_t>(i + 1);
        DbFieldBinding* binding = nullptr;
        status = api.bind(rowset.handle, &info, &binding, &error);
        if (status != DbErr_NoError) {
            PrintErrors(driver, "DbBindToField", status, error);
            return ExitCode_DriverFailed;
        }
        FreeErrors(driver, error);
        // A success may leave a chain too. The pointer is cleared after the free, so that later
        // code does not free or print the same chain again.
        error = nullptr;
        // Stored at once, so that a failure on a later field still frees this binding.
        rowset.bindings.push_back(binding);
    }

    if (options.csv) PrintCsvRow(header);
    // Filled only for the table, which is printed after the last record. CSV rows are printed as
    // they are read, so rows printed before a failure stay in the output.
    std::vector<std::vector<std::string>> rows;
    const DbReadRecordState state;
    for (uint32_t mode = DbReadMode_First;; mode = DbReadMode_Next) {
        if (Interrupted()) {
            FreeErrors(driver, error);
            return interrupted();
        }
        status = api.read(rowset.handle, mode, nullptr, &state, &error);
        if (status == DbErr_NoMoreRecords) break;
        // A read that fails while an interrupt is pending is reported as the interrupt, not as a
        // driver error.
        if (status != DbErr_NoError && Interrupted()) {
            FreeErrors(driver, error);
            return interrupted();
        }
        if (status != DbErr_NoError) {
            PrintErrors(driver, "DbReadRecord", status, error);
            return ExitCode_DriverFailed;
        }
        FreeErrors(driver, error);
        error = nullptr;
        std::vector<std::string> cells;
        std::vector<bool> nulls;
        for (uint32_t i = 0; i < rowset.nFields; ++i) {
            DbFieldBinding* binding = rowset.bindings[i];
            VARIANT value;
            // Initialized before the call so that VariantClear is valid on the failure path as
            // well. On success the value is cleared only after its text has been made.
            VariantInit(&value);
            status = api.readValue(rowset.handle, binding, 0, 0, &value, &error);
            if (status != DbErr_NoError) {
                VariantClear(&value);
                PrintErrors(driver, "DbReadVariantColumnValue", status, error);
                return ExitCode_DriverFailed;
            }
            bool isNull = false;
            const DbFieldInfo* field = rowset.fields[i];
            std::string text = ValueText(value, field ? field->valueType : 0, isNull);
            VariantClear(&value);
            // In CSV a null cell stays empty, and `nulls` tells PrintCsvRow which empty cells are
            // nulls.
            cells.push_back(isNull && !options.csv ? options.nullText : text);
            nulls.push_back(isNull);
        }
        if (options.csv) {
            PrintCsvRow(cells, nulls);
        } else {
            rows.push_back(std::move(cells));
        }
    }
    FreeErrors(driver, error);
    if (!options.csv) PrintTable(header, rows, "record");
    return ExitCode_Ok;
}

}  // namespace vxdb
