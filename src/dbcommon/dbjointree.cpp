// Join and link trees: copy, destruction and the trace dump of a query
// definition with its trees.
#include <new>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbtrace.h"
#include "tamlib/SWCharStringConv.h"
#include "vxdb_shared/dbrecords.h"

using TamLib500::SWCharString;
using TamLib500::SWCharStringConv;

namespace {

constexpr int32_t QUERY_TRACE_LEVEL = 22;

}  // namespace

// ---- DbJoinTree

DbJoinTree::DbJoinTree(const DbJoinTree* other)
    : size(sizeof(DbJoinTree)),
      operatorType(0),
      left(nullptr),
      right(nullptr),
      table(nullptr),
      text(nullptr),
      linkTree(nullptr),
      parent(nullptr),
      word1(0),
      word2(0),
      word3(0),
      reserved0_(0),
      nodeKind(2),
      reserved1_(0),
      trailingField(0),
      trailingWord(0),
      reserved2_{}
{
    if (!other) return;
    nodeKind = other->nodeKind;
    operatorType = other->operatorType;
    // A leaf keeps its table whether it is the root or below an operator.
    if (other->nodeKind == 1) table = other->table;
    if (other->nodeKind == 0) {
        auto copySide = [this](const DbJoinTree* side) -> DbJoinTree* {
            if (!side || (side->nodeKind != 0 && side->nodeKind != 1)) return nullptr;
            // Of a leaf only its table is taken.
            auto* node = side->nodeKind == 0 ? new (std::nothrow) DbJoinTree(side) : new (std::nothrow) DbJoinTree;
            if (!node) return nullptr;
            if (side->nodeKind == 1) {
                node->nodeKind = 1;
                node->table = side->table;
            }
            node->parent = this;
            return node;
        };
        left = copySide(other->left);
        right = copySide(other->right);
    }
    if (other->linkTree) linkTree = new (std::nothrow) DbLinkTree(other->linkTree);
}

DbJoinTree::~DbJoinTree()
{
    delete left;
    delete right;
    delete linkTree;
    delete[] text;
}

// ---- DbLinkTree

DbLinkTree::DbLinkTree(const DbLinkTree* other)
    : size(sizeof(DbLinkTree)),
      operatorType(4096),
      left(nullptr),
      right(nullptr),
      value(nullptr),
      text(nullptr),
      parent(nullptr),
      eighthField(nullptr),
      word1(0),
      word2(0),
      word3(0),
      reserved0_(0),
      nodeKind(2),
      reserved1_(0),
      reserved2_(0)
{
    if (!other) return;
    nodeKind = other->nodeKind;
    operatorType = other->operatorType;
    if (other->nodeKind != 0) return;
    auto copySide = [this](const DbLinkTree* side) -> DbLinkTree* {
        if (!side) return nullptr;
        DbLinkTree* node = nullptr;
        if (side->nodeKind == 1) {
            const DbValue* sideValue = side->value;
            if (!sideValue || (sideValue->valueKind != DbValueKind_FieldReference &&
                               sideValue->valueKind != DbValueKind_Single))
                return nullptr;
            node = new (std::nothrow) DbLinkTree;
            if (!node) return nullptr;
            node->nodeKind = 1;
            node->value = new (std::nothrow) DbValue(*sideValue);
        } else if (side->nodeKind == 0) {
            node = new (std::nothrow) DbLinkTree(side);
        }
        if (node) node->parent = this;
        return node;
    };
    left = copySide(other->left);
    right = copySide(other->right);
}

DbLinkTree::~DbLinkTree()
{
    delete left;
    delete right;
    delete value;
    delete[] text;
}

// ---- Trace dump

namespace {

// Host texts go on one trace line: CR and LF are written as \r and \n.
SWCharString Escaped(const WCHAR* text)
{
    SWCharString out;
    for (const WCHAR* p = text; p && *p; ++p) {
        if (*p == u'\r') out += u"\\r";
        else if (*p == u'\n') out += u"\\n";
        else out += *p;
    }
    return out;
}

SWCharString Dec(uint32_t value) { return SWCharStringConv::ToString(value, 10); }
SWCharString Dec(int32_t value) { return SWCharStringConv::ToString(value, 10); }
SWCharString Dec(uint16_t value) { return SWCharStringConv::ToString(value, 10); }
SWCharString Hex(const void* address)
{
    return SWCharStringConv::ToString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)), 16);
}

SWCharString Indentation(uint32_t level)
{
    SWCharString prefix;
    const uint64_t width = 4ull * level;
    bool plusWritten = false;
    for (uint64_t p = 0; p < width; ++p) {
        if (p % 4 == 2) {
            const bool last = p == width - 2;
            prefix += last ? u'+' : u'|';
            plusWritten = plusWritten || last;
        } else {
            prefix += plusWritten ? u'-' : u' ';
        }
    }
    return prefix;
}

void Trace(const SWCharString& line)
{
    DB_TRACE(QUERY_TRACE_LEVEL, line.c_str());
}

SWCharString TableName(const DbTableInfo* table)
{
    return table ? Escaped(table->qualifiedName) : SWCharString(u"NULL");
}

// A count line, then one line per item ("NULL" for a missing one), or the
// line saying that the array itself is missing.
template <typename T, typename Line>
void DumpSection(const WCHAR* countName, const WCHAR* arrayName, uint32_t count, T* const* items, Line line)
{
    Trace(countName + (u" = " + Dec(count)));
    if (!items) return Trace(SWCharString(arrayName) + u" is NULL");
    for (uint32_t i = 0; i < count; ++i) Trace(items[i] ? line(Dec(i), *items[i]) : SWCharString(u"NULL"));
}

SWCharString FieldName(const DbFieldInfo* field)
{
    return field ? Escaped(field->name) : SWCharString(u"NULL");
}

SWCharString TopNField(const DbFieldInfo* field, const WCHAR* tableLabel)
{
    if (!field) return u"NULL";
    return Escaped(field->name) + tableLabel + TableName(field->table);
}

void DumpSections(const DbQueryDefinition& d)
{
    DumpSection(u"nTables", u"tables", d.nTables, d.tables, [](const SWCharString& i, const DbTableInfo& table) {
        SWCharString line = u"Table " + i + u": Name=" + Escaped(table.name) + u",Alias=" + Escaped(table.alias) +
                            u",Fully qualified name=" + Escaped(table.qualifiedName) + u",Type=" +
                            Dec(table.tableType) + u",Qualifiers=";
        for (uint32_t q = 0; table.qualifiers && q < table.nQualifiers; ++q) {
            if (q) line += u';';
            line += Escaped(table.qualifiers[q]);
        }
        return line;
    });
    DumpSection(u"nRequiredFields", u"requiredFields", d.nRequiredFields, d.requiredFields,
                [](const SWCharString& i, const DbFieldInfo& field) {
                    return u"Field " + i + u": Name=" + Escaped(field.name) + u",Table=" + TableName(field.table) +
                           u",Type=" + Dec(field.valueType) + u",nBytesInField=" + Dec(field.nBytesInField) +
                           u",expression=" + Escaped(field.expression) + u",SummaryOp=" + Dec(field.summaryOperation);
                });
    DumpSection(u"nGroupFields", u"groupFields", d.nGroupFields, d.groupFields,
                [](const SWCharString& i, const DbGroupField& item) {
                    return u"Group Field " + i + u": Field name=" + FieldName(item.field) +
                           u",Table name for this table=" + TableName(item.field ? item.field->table : nullptr);
                });
    DumpSection(u"nSortFields", u"sortFields", d.nSortFields, d.sortFields,
                [](const SWCharString& i, const DbSortField& item) {
                    return u"Sort Field " + i + u": Field name=" + FieldName(item.field) + u",Table name=" +
                           TableName(item.field ? item.field->table : nullptr) + u",Ascending=" + Dec(item.ascending);
                });
    // Names, sizes and types only: parameter values may be confidential.
    DumpSection(u"nParameters", u"parameters", d.nParameters, d.parameters,
                [](const SWCharString& i, const DbParameterInfo& parameter) {
                    return u"Parameter " + i + u": Parameter name=" + Escaped(parameter.name) + u",nBytesInField=" +
                           Dec(parameter.byteSize) + u",dataType=" + Dec(parameter.valueType);
                });
    const bool topN = d.hasTopNInfos();
    DumpSection(u"nTopNInfos", u"topNInfos", topN ? d.nTopNInfos : 0, topN ? d.topNInfos : nullptr,
                [](const SWCharString& i, const DbTopNInfo& rule) {
                    return u"TopNInfo " + i + u": Group field name=" +
                           TopNField(rule.groupField, u",Table name for this group field=") + u",Summary field name=" +
                           TopNField(rule.summaryField, u",Table name for this summary field=") + u",doTopN=" +
                           Dec(rule.doTopN) + u",numToDo=" + Dec(rule.numToDo) + u",includeTies=" +
                           Dec(rule.includeTies) + u",includeOthers=" + Dec(rule.includeOthers);
                });
}

}  // namespace

void DbJoinTree::dump(const DbJoinTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel)
{
    if (!node) return;
    SWCharString line = Indentation(level) + title + u" 0x" + Hex(node) + u": operatorType=" +
                        Dec(node->operatorType) + u",parent=0x" + Hex(node->parent);
    if (node->table) line += u",table=" + Escaped(node->table->qualifiedName);
    RuntimeInfoToLogfile(__FILE__, __LINE__, line.c_str(), traceLevel);
    DbLinkTree::dump(node->linkTree, level + 1, u"LinkTreeRoot", traceLevel);
    dump(node->left, level + 1, u"fromSubJoinTree", traceLevel);
    dump(node->right, level + 1, u"toSubLinkTree", traceLevel);
}

void DbLinkTree::dump(const DbLinkTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel)
{
    if (!node) return;
    const SWCharString line =
        Indentation(level) + title + u" 0x" + Hex(node) + u": operatorType=" + Dec(node->operatorType);
    RuntimeInfoToLogfile(__FILE__, __LINE__, line.c_str(), traceLevel);
    dump(node->left, level + 1, u"fromSubLinkTree", traceLevel);
    dump(node->right, level + 1, u"toSubLinkTree", traceLevel);
}

void logQueryDefinition(const DbQueryDefinition* definition)
{
    if (!definition || !IsLoggingLevelEnabled(QUERY_TRACE_LEVEL)) return;
    DumpSections(*definition);
    DbJoinTree::dump(definition->joinTree, 0, u"JoinTreeRoot", QUERY_TRACE_LEVEL);
}
