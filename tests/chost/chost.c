/* A report host written in C from the public headers alone: loads the driver
 * with dlopen, logs on to a SQLite file, runs each SQL text given through
 * DbExecuteQuery, binds every field by ordinal, reads every record and frees
 * each value with VariantClear. Records go to standard output one a line,
 * values joined by "|" and null as "NULL", as `sqlite3 -separator '|'
 * -nullvalue NULL` prints them, so a script can compare the two.
 *
 * usage: chost DRIVER.so DATABASE SQL...
 * Exit status 0 when every call answered as expected, 1 otherwise. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "com/bstr.h"
#include "com/objbase.h"
#include "com/oleauto.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

/* The exports this host calls, bound by name as an engine binds them. */
typedef struct Exports {
    /* Each pointer takes its type from the header's own declaration, so a changed signature is
       caught when the calls below are compiled. The operand of __typeof__ is not evaluated, so
       naming a function here creates no link-time reference to the driver. */
    __typeof__(DbInitialize)* initialize;
    __typeof__(DbTerminate)* terminate;
    __typeof__(DbLogonServer)* logon;
    __typeof__(DbLogoffServer)* logoff;
    __typeof__(DbFreeLogonInfo)* freeLogonInfo;
    __typeof__(DbExecuteQuery)* execute;
    __typeof__(DbCloseRowset)* closeRowset;
    __typeof__(DbFetchRowsetFields)* fetchFields;
    __typeof__(DbFreeFieldList)* freeFields;
    __typeof__(DbBindToField)* bind;
    __typeof__(DbFreeFieldBinding)* freeBinding;
    __typeof__(DbReadRecord)* read;
    __typeof__(DbReadVariantColumnValue)* readValue;
    __typeof__(DbFreeErrorInfo)* freeErrors;
} Exports;

/* Fills the table from the top and stops at the first name the module does not export, answering
   0. The members after that one are then still unset, so the caller must not use the table at all. */
static int bindExports(void* module, Exports* api)
{
/* The store goes through a void** because ISO C defines no conversion from an object pointer to a
   function pointer. The return inside the macro leaves bindExports itself, and the do/while makes
   each use a single statement. */
#define VX_BIND(member, name)                                   \
    do {                                                        \
        *(void**)(&api->member) = dlsym(module, #name);         \
        if (!api->member) {                                     \
            fprintf(stderr, "chost: %s is not exported\n", #name); \
            return 0;                                           \
        }                                                       \
    } while (0)
    VX_BIND(initialize, DbInitialize);
    VX_BIND(terminate, DbTerminate);
    VX_BIND(logon, DbLogonServer);
    VX_BIND(logoff, DbLogoffServer);
    VX_BIND(freeLogonInfo, DbFreeLogonInfo);
    VX_BIND(execute, DbExecuteQuery);
    VX_BIND(closeRowset, DbCloseRowset);
    VX_BIND(fetchFields, DbFetchRowsetFields);
    VX_BIND(freeFields, DbFreeFieldList);
    VX_BIND(bind, DbBindToField);
    VX_BIND(freeBinding, DbFreeFieldBinding);
    VX_BIND(read, DbReadRecord);
    VX_BIND(readValue, DbReadVariantColumnValue);
    VX_BIND(freeErrors, DbFreeErrorInfo);
#undef VX_BIND
    return 1;
}

/* UTF-8 to a new UTF-16 BSTR; null when the text is not UTF-8. */
static BSTR wideFromUtf8(const char* text)
{
    const size_t length = strlen(text);
    /* One unit per input byte is always enough: four bytes make at most two units, and three make
       one. The extra unit keeps the request above zero for an empty text. */
    WCHAR* units = CoTaskMemAlloc((length + 1) * sizeof(WCHAR));
    if (!units) return NULL;
    size_t n = 0;
    for (size_t i = 0; i < length;) {
        const unsigned char lead = (unsigned char)text[i];
        uint32_t code = lead;
        size_t extra = 0;
        /* The tests run from the longest form down, so each needs only a lower bound. 0xE2 fails
           the first, passes the second, and leaves payload bits 0x2 with two bytes to follow. A
           byte below 0x80 matches none and stands for itself. */
        if (lead >= 0xF0) {
            code = lead & 0x07;
            extra = 3;
        } else if (lead >= 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if (lead >= 0x80) {
            /* 0x80 to 0xBF can only continue a character, never start one. */
            CoTaskMemFree(units);
            return NULL;
        }
        /* The last byte of the sequence sits at i + extra and must lie inside the text. A lone
           0xC3 gives i = 0, extra = 1 and length = 1, so 1 >= 1 refuses it. */
        if (extra && i + extra >= length) {
            CoTaskMemFree(units);
            return NULL;
        }
        /* Each following byte adds six bits. For E2 82 AC the code grows from 0x2 to 0x82 and then
           to 0x20AC, the euro sign. */
        for (size_t k = 1; k <= extra; ++k) code = (code << 6) | ((unsigned char)text[i + k] & 0x3F);
        i += extra + 1;
        /* Codes beyond 16 bits become a surrogate pair. 0x1F600 less 0x10000 is 0xF600; its upper
           bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00. */
        if (code >= 0x10000) {
            code -= 0x10000;
            units[n++] = (WCHAR)(0xD800 + (code >> 10));
            units[n++] = (WCHAR)(0xDC00 + (code & 0x3FF));
        } else {
            units[n++] = (WCHAR)code;
        }
    }
    /* The buffer has no terminator, so the length is passed explicitly. The BSTR is a copy, which
       is why the buffer can go at once; a failed allocation also answers null. */
    BSTR result = SysAllocStringLen(units, (UINT)n);
    CoTaskMemFree(units);
    return result;
}

/* Writes `count` UTF-16 units as UTF-8. */
static void putUtf8(const WCHAR* units, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = units[i];
        /* The check of i + 1 against count comes before the reads of the next unit, so a high
           surrogate at the very end does not read past the text. */
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            /* Joins the pair again: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
               extra step of i skips the second half. */
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            putchar((int)code);
        } else if (code < 0x800) {
            putchar((int)(0xC0 | (code >> 6)));
            putchar((int)(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            putchar((int)(0xE0 | (code >> 12)));
            putchar((int)(0x80 | ((code >> 6) & 0x3F)));
            putchar((int)(0x80 | (code & 0x3F)));
        } else {
            putchar((int)(0xF0 | (code >> 18)));
            putchar((int)(0x80 | ((code >> 12) & 0x3F)));
            putchar((int)(0x80 | ((code >> 6) & 0x3F)));
            putchar((int)(0x80 | (code & 0x3F)));
        }
    }
}

/* Takes over the chain: it is handed back to the driver's own free function after printing, so a
   caller must not use its error pointer again. With a null chain only the status line is written. */
static void printErrors(const Exports* api, const char* call, uint32_t status, DbErrorInfo* chain)
{
    fprintf(stderr, "chost: %s answered %u\n", call, status);
    for (const DbErrorInfo* record = chain; record; record = record->next) {
        fprintf(stderr, "  error %u: ", record->code);
        if (record->message) {
            fflush(stdout);
            size_t length = 0;
            while (record->message[length]) ++length;
            /* Messages are diagnostics: they go to standard error. */
            for (size_t i = 0; i < length; ++i) fputc(record->message[i] < 0x80 ? record->message[i] : '?', stderr);
        }
        fputc('\n', stderr);
    }
    if (chain) api->freeErrors(chain);
}

/* A double as the sqlite3 shell writes it: 15 significant digits, a point kept. */
static void putDouble(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.15g", value);
    fputs(text, stdout);
    /* Whole numbers come out of %.15g without a point, so 3.0 is printed as "3" and gets ".0"
       added. The letters in the set keep the suffix off exponents such as "1e+20" and off "inf"
       and "nan". */
    if (!strpbrk(text, ".eni")) fputs(".0", stdout);
}

/* One value as text. Numbers and texts are written from the VARIANT itself,
 * bytes as they are, anything else through VariantChangeType. */
static int putValue(const VARIANT* value)
{
    switch (value->vt) {
    case VT_EMPTY:
    case VT_NULL:
        fputs("NULL", stdout);
        return 1;
    case VT_I2:
        printf("%d", value->iVal);
        return 1;
    case VT_I4:
        printf("%d", (int)value->lVal);
        return 1;
    case VT_I8:
        printf("%lld", (long long)value->llVal);
        return 1;
    case VT_R8:
        putDouble(value->dblVal);
        return 1;
    case VT_BSTR:
        /* The length comes from the BSTR, not from a search for a zero, so embedded zeros are
           written too. A null BSTR has length 0 and prints nothing. */
        putUtf8(value->bstrVal, SysStringLen(value->bstrVal));
        return 1;
    case VT_ARRAY | VT_UI1: {
        LONG lower = 0, upper = -1;
        void* data = NULL;
        if (FAILED(SafeArrayGetLBound(value->parray, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(value->parray, 1, &upper)) || FAILED(SafeArrayAccessData(value->parray, &data)))
            return 0;
        /* Both bounds are inclusive: 0 to 4 is five bytes, and an empty array with bounds 0 and -1
           gives a count of 0. */
        fwrite(data, 1, (size_t)(upper - lower + 1), stdout);
        /* Must match the SafeArrayAccessData above. An array left locked cannot be destroyed, and
           the VariantClear in runQuery would then fail and end the run. */
        SafeArrayUnaccessData(value->parray);
        return 1;
    }
    default: {
        VARIANT text;
        VariantInit(&text);
        if (FAILED(VariantChangeType(&text, value, 0, VT_BSTR))) {
            fprintf(stderr, "chost: a value of type %u does not convert to text\n", value->vt);
            return 0;
        }
        putUtf8(text.bstrVal, SysStringLen(text.bstrVal));
        VariantClear(&text);
        return 1;
    }
    }
}

/* Runs one SQL text and prints its records; 1 when every call succeeded. */
static int runQuery(const Exports* api, DbServerHandle* server, const char* sql)
{
    BSTR command = wideFromUtf8(sql);
    if (!command) {
        fprintf(stderr, "chost: the SQL text is not UTF-8\n");
        return 0;
    }
    DbQueryOptions options;
    /* Zeroing first means that the members not set here reach the driver as 0 or null instead of
       leftover stack contents. */
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    DbRowsetHandle* rowset = NULL;
    DbErrorInfo* error = NULL;
    uint32_t status =
        api->execute(server, DbQueryKind_CommandText, NULL, &options, command, NULL, &rowset, NULL, &error);
    /* Freed before the status is looked at, so both outcomes release it. */
    SysFreeString(command);
    if (status != DbErr_NoError) {
        printErrors(api, "DbExecuteQuery", status, error);
        return 0;
    }
    /* A successful call may also leave a chain, so it is freed here. The pointer is set to null
       before each later call, because otherwise the freed chain could be printed or freed a second
       time. */
    if (error) api->freeErrors(error);

    /* From here on the rowset is open, so a failure must set ok to 0 and jump to done rather than
       return. */
    int ok = 1;
    uint32_t nFields = 0;
    DbFieldInfo** fields = NULL;
    DbFieldBinding** bindings = NULL;
    error = NULL;
    status = api->fetchFields(rowset, &nFields, &fields, &error);
    if (status != DbErr_NoError) {
        printErrors(api, "DbFetchRowsetFields", status, error);
        ok = 0;
        goto done;
    }
    if (error) api->freeErrors(error);
    /* Asks for at least one slot because calloc of zero may answer null, which would look like a
       lack of memory. The zeroed slots stay null for fields that were never bound. */
    bindings = calloc(nFields ? nFields : 1, sizeof *bindings);
    if (!bindings) {
        ok = 0;
        goto done;
    }
    for (uint32_t i = 0; i < nFields; ++i) {
        DbFieldBindingInfo info;
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        info.kind = DbFieldBindingKind_ByOrdinal;
        /* Ordinals count from 1, while the binding array counts from 0. */
        info.fieldOrdinal = (int32_t)i + 1;
        error = NULL;
        status = api->bind(rowset, &info, &bindings[i], &error);
        if (status != DbErr_NoError) {
            printErrors(api, "DbBindToField", status, error);
            ok = 0;
            goto done;
        }
        if (error) api->freeErrors(error);
    }

    DbReadRecordState state;
    memset(&state, 0, sizeof state);
    state.size = sizeof state;
    /* Only the first pass asks for the first record; the loop ends on DbErr_NoMoreRecords or on an
       error. An empty rowset ends in the first pass, prints nothing and still counts as success. */
    for (uint32_t mode = DbReadMode_First;; mode = DbReadMode_Next) {
        error = NULL;
        status = api->read(rowset, mode, NULL, &state, &error);
        if (status == DbErr_NoMoreRecords) {
            if (error) api->freeErrors(error);
            break;
        }
        if (status != DbErr_NoError) {
            printErrors(api, "DbReadRecord", status, error);
            ok = 0;
            goto done;
        }
        if (error) api->freeErrors(error);
        for (uint32_t i = 0; i < nFields; ++i) {
            VARIANT value, copy;
            /* Both must be initialised before use, since VariantClear on an uninitialised VARIANT
               could free a random pointer. */
            VariantInit(&value);
            VariantInit(&copy);
            error = NULL;
            status = api->readValue(rowset, bindings[i], 0, 0, &value, &error);
            if (status != DbErr_NoError) {
                VariantClear(&value);
                printErrors(api, "DbReadVariantColumnValue", status, error);
                ok = 0;
                goto done;
            }
            if (error) api->freeErrors(error);
            /* The copy is what is printed: both must be freed on their own. */
            if (FAILED(VariantCopy(&copy, &value))) {
                fprintf(stderr, "chost: VariantCopy failed\n");
                ok = 0;
            }
            /* Written before every value but the first, so three values give a|b|c with no
               trailing bar. */
            if (i) putchar('|');
            /* A failed copy is not printed, but control still reaches the VariantClear calls
               before the jump to done. */
            if (ok && !putValue(&copy)) ok = 0;
            if (FAILED(VariantClear(&value)) || FAILED(VariantClear(&copy))) ok = 0;
            if (!ok) goto done;
        }
        putchar('\n');
    }

/* The one way out once the rowset is open, for success and failure alike. Bindings is still null
   when the fields could not be fetched. The bindings are released before the rowset they were made
   on, which is closed last. */
done:
    if (bindings) {
        for (uint32_t i = 0; i < nFields; ++i) api->freeBinding(bindings[i]);
        free(bindings);
    }
    api->freeFields(nFields, fields);
    api->closeRowset(rowset, NULL);
    return ok;
}

int main(int argc, char** argv)
{
    /* The program name, driver, database and at least one SQL text make four arguments. Status 2
       tells wrong usage apart from a failed run. */
    if (argc < 4) {
        fprintf(stderr, "usage: chost DRIVER.so DATABASE SQL...\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;
    /* RTLD_NOW resolves the driver's functions at load time, so an unresolved one fails here and
       not in the middle of a query. */
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "chost: %s\n", dlerror());
        return 1;
    }
    Exports api;
    if (!bindExports(module, &api)) return 1;

    int ok = 1;
    DbInitializeInfo init;
    memset(&init, 0, sizeof init);
    init.size = sizeof init;
    init.hostMode = DbHostMode_Default;
    /* A failure does not return, so that the release code at the end still runs. */
    if (api.initialize(&init, NULL, NULL) != DbErr_NoError) ok = 0;

    /* The logon records are the host's own: the driver only reads them. */
    BSTR names[2] = {wideFromUtf8("Provider"), wideFromUtf8("Data Source")};
    BSTR texts[2] = {wideFromUtf8("SQLite"), wideFromUtf8(argv[2])};
    char directory[4096];
    BSTR start = wideFromUtf8(getcwd(directory, sizeof directory) ? directory : "/");
    DbValue values[2];
    DbProperty properties[2];
    DbProperty* items[2];
    /* Links each record to the next: items to property, property to value, value to text. All of
       them live in main's frame and so outlast the logon call. */
    for (int i = 0; i < 2; ++i) {
        memset(&values[i], 0, sizeof values[i]);
        values[i].size = sizeof values[i];
        values[i].valueKind = DbValueKind_Single;
        values[i].valueType = stringValue;
        values[i].payload = texts[i];
        memset(&properties[i], 0, sizeof properties[i]);
        properties[i].size = sizeof properties[i];
        properties[i].name = names[i];
        properties[i].type = stringValue;
        properties[i].value = &values[i];
        items[i] = &properties[i];
    }
    DbPropertyCollection collection = {sizeof collection, 2, items};
    DbLogonInfo logonInfo;
    memset(&logonInfo, 0, sizeof logonInfo);
    logonInfo.size = sizeof logonInfo;
    logonInfo.logonProperties = &collection;
    DbLogonOptions logonOptions;
    memset(&logonOptions, 0, sizeof logonOptions);
    logonOptions.size = sizeof logonOptions;

    DbServerHandle* server = NULL;
    DbLogonInfo* used = NULL;
    DbErrorInfo* error = NULL;
    /* After a failed initialisation the logon is not attempted. The fixed nonzero status leads
       into the error branch, with server, used and error still null. */
    const uint32_t status = ok ? api.logon(&logonInfo, &used, &logonOptions, start, NULL, &server, &error) : 11;
    if (status != DbErr_NoError) {
        printErrors(&api, "DbLogonServer", status, error);
        ok = 0;
    } else {
        if (error) api.freeErrors(error);
        /* The SQL texts start at argv[3], and the first one that fails stops the rest. */
        for (int i = 3; i < argc && ok; ++i) ok = runQuery(&api, server, argv[i]);
        api.logoff(server, NULL);
    }
    api.freeLogonInfo(used);
    api.terminate();
    for (int i = 0; i < 2; ++i) {
        SysFreeString(names[i]);
        SysFreeString(texts[i]);
    }
    SysFreeString(start);
    fflush(stdout);
    /* Must follow the last call through api, whose pointers lead into the module and are invalid
       once it is unloaded. */
    dlclose(module);
    CoUninitialize();
    return ok ? 0 : 1;
}
