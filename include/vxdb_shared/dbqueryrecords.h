// The query records the host and the driver exchange: option text blocks,
// query options, the server-function catalogue, and the query definition with
// its sorts, groups, top-N entries, selections and join trees.
// Each record begins with its own size; see dbrecords.h for the rules of
// copies and ownership.
#pragma once

#include "win32/wintypes.h"

#include "vxdb_shared/dbtablerecords.h"
#include "vxdb_shared/dbvalue.h"

#ifndef __cplusplus
typedef struct DbOptionTextEntry DbOptionTextEntry;
typedef struct DbOptionTextBlock DbOptionTextBlock;
typedef struct DbQueryOptions DbQueryOptions;
typedef struct DbServerFunctionArg DbServerFunctionArg;
typedef struct DbServerFunctionAddInfo DbServerFunctionAddInfo;
typedef struct DbServerFunctionInfo DbServerFunctionInfo;
typedef struct DbServerFunctionCategory DbServerFunctionCategory;
typedef struct DbServerFunctionCategoryList DbServerFunctionCategoryList;
typedef struct DbSortField DbSortField;
typedef struct DbGroupField DbGroupField;
typedef struct DbTopNInfo DbTopNInfo;
typedef struct DbSelectionLeaf DbSelectionLeaf;
typedef struct DbSelectionNode DbSelectionNode;
typedef struct DbLinkTree DbLinkTree;
typedef struct DbJoinTree DbJoinTree;
typedef struct DbQueryDefinition DbQueryDefinition;
#endif

struct DbOptionTextEntry {
    uint16_t word;
    uint16_t reserved_[3];
    WCHAR* text1;
    WCHAR* text2;
};
static_assert(sizeof(DbOptionTextEntry) == 24);
static_assert(offsetof(DbOptionTextEntry, word) == 0);
static_assert(offsetof(DbOptionTextEntry, text1) == 8);
static_assert(offsetof(DbOptionTextEntry, text2) == 16);

// Three entries of a word and two texts; no size field.
struct DbOptionTextBlock {
#ifdef __cplusplus
    static constexpr int ENTRIES = 3;  // the length of entries
#endif
    DbOptionTextEntry entries[3];

#ifdef __cplusplus
    DbOptionTextBlock();
    explicit DbOptionTextBlock(const DbOptionTextBlock* other);
    DbOptionTextBlock(const DbOptionTextBlock&) = delete;
    DbOptionTextBlock& operator=(const DbOptionTextBlock&) = delete;
    ~DbOptionTextBlock();
#endif
};
static_assert(sizeof(DbOptionTextBlock) == 72);
static_assert(offsetof(DbOptionTextBlock, entries) == 0);

struct DbQueryOptions {
    uint32_t size;
    uint32_t maxRecords;  // 0: no limit
    uint16_t asyncExecution;
    uint16_t scrollableCursor;
    uint16_t useBookmarks;
    uint16_t option14;
    DbOptionTextBlock* textBlock;
    uint16_t option24;
    uint16_t option26;
    uint16_t option28;
    uint16_t reserved_;

#ifdef __cplusplus
    DbQueryOptions();
    explicit DbQueryOptions(const DbQueryOptions* other);
    DbQueryOptions(const DbQueryOptions&) = delete;
    DbQueryOptions& operator=(const DbQueryOptions&) = delete;
    ~DbQueryOptions();
#endif
};
static_assert(sizeof(DbQueryOptions) == 32);
static_assert(offsetof(DbQueryOptions, size) == 0);
static_assert(offsetof(DbQueryOptions, maxRecords) == 4);
static_assert(offsetof(DbQueryOptions, asyncExecution) == 8);
static_assert(offsetof(DbQueryOptions, scrollableCursor) == 10);
static_assert(offsetof(DbQueryOptions, useBookmarks) == 12);
static_assert(offsetof(DbQueryOptions, option14) == 14);
static_assert(offsetof(DbQueryOptions, textBlock) == 16);
static_assert(offsetof(DbQueryOptions, option24) == 24);
static_assert(offsetof(DbQueryOptions, option26) == 26);
static_assert(offsetof(DbQueryOptions, option28) == 28);

struct DbServerFunctionArg {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    uint32_t valueType;
    uint32_t reserved1_;

#ifdef __cplusplus
    DbServerFunctionArg();
    DbServerFunctionArg(const DbServerFunctionArg&) = delete;
    DbServerFunctionArg& operator=(const DbServerFunctionArg&) = delete;
    ~DbServerFunctionArg();
#endif
};
static_assert(sizeof(DbServerFunctionArg) == 24);
static_assert(offsetof(DbServerFunctionArg, size) == 0);
static_assert(offsetof(DbServerFunctionArg, name) == 8);
static_assert(offsetof(DbServerFunctionArg, valueType) == 16);

struct DbServerFunctionAddInfo {
    uint32_t size;
    uint32_t nEntries;
    DbServerFunctionArg** entries;
    uint32_t typeIndex;  // 2: the SQL type map
    uint32_t reserved_;

#ifdef __cplusplus
    DbServerFunctionAddInfo();
    DbServerFunctionAddInfo(const DbServerFunctionAddInfo&) = delete;
    DbServerFunctionAddInfo& operator=(const DbServerFunctionAddInfo&) = delete;
    ~DbServerFunctionAddInfo();
#endif
};
static_assert(sizeof(DbServerFunctionAddInfo) == 24);
static_assert(offsetof(DbServerFunctionAddInfo, size) == 0);
static_assert(offsetof(DbServerFunctionAddInfo, nEntries) == 4);
static_assert(offsetof(DbServerFunctionAddInfo, entries) == 8);
static_assert(offsetof(DbServerFunctionAddInfo, typeIndex) == 16);

struct DbServerFunctionInfo {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    uint32_t resultType;
    uint32_t nArguments;
    DbServerFunctionArg** arguments;
    DbServerFunctionAddInfo* addInfo;  // or null
    uint32_t flags;
    uint32_t reserved1_;

#ifdef __cplusplus
    DbServerFunctionInfo();
    DbServerFunctionInfo(const DbServerFunctionInfo&) = delete;
    DbServerFunctionInfo& operator=(const DbServerFunctionInfo&) = delete;
    ~DbServerFunctionInfo();
#endif
};
static_assert(sizeof(DbServerFunctionInfo) == 48);
static_assert(offsetof(DbServerFunctionInfo, size) == 0);
static_assert(offsetof(DbServerFunctionInfo, name) == 8);
static_assert(offsetof(DbServerFunctionInfo, resultType) == 16);
static_assert(offsetof(DbServerFunctionInfo, nArguments) == 20);
static_assert(offsetof(DbServerFunctionInfo, arguments) == 24);
static_assert(offsetof(DbServerFunctionInfo, addInfo) == 32);
static_assert(offsetof(DbServerFunctionInfo, flags) == 40);

struct DbServerFunctionCategory {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    uint32_t nFunctions;
    uint32_t reserved1_;
    DbServerFunctionInfo** functions;

#ifdef __cplusplus
    DbServerFunctionCategory();
    DbServerFunctionCategory(const DbServerFunctionCategory&) = delete;
    DbServerFunctionCategory& operator=(const DbServerFunctionCategory&) = delete;
    ~DbServerFunctionCategory();
#endif
};
static_assert(sizeof(DbServerFunctionCategory) == 32);
static_assert(offsetof(DbServerFunctionCategory, size) == 0);
static_assert(offsetof(DbServerFunctionCategory, name) == 8);
static_assert(offsetof(DbServerFunctionCategory, nFunctions) == 16);
static_assert(offsetof(DbServerFunctionCategory, functions) == 24);

// The list header of the server functions: the DbPropertyCollection layout.
struct DbServerFunctionCategoryList {
    uint32_t size;
    uint32_t count;
    DbServerFunctionCategory** categories;

#ifdef __cplusplus
    DbServerFunctionCategoryList();
#endif
};
static_assert(sizeof(DbServerFunctionCategoryList) == 16);
static_assert(offsetof(DbServerFunctionCategoryList, size) == 0);
static_assert(offsetof(DbServerFunctionCategoryList, count) == 4);
static_assert(offsetof(DbServerFunctionCategoryList, categories) == 8);

// Destroys every category and the category array; the header itself is the
// caller's. Null is a no-op.
void FreeServerFunctionCategories(DbServerFunctionCategoryList* list);

// ---- Query definition: how a report's data is asked for. The codes these
// records carry (operators, summaries, join kinds) are in dbquerycodes.h.

struct DbSortField {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* field;  // owned
    uint16_t ascending;  // not 0: ascending
    uint16_t reserved1_[3];

#ifdef __cplusplus
    DbSortField();
    DbSortField(const DbSortField&) = delete;
    DbSortField& operator=(const DbSortField&) = delete;
    ~DbSortField();
#endif
};
static_assert(sizeof(DbSortField) == 24);
static_assert(offsetof(DbSortField, size) == 0);
static_assert(offsetof(DbSortField, field) == 8);
static_assert(offsetof(DbSortField, ascending) == 16);

struct DbGroupField {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* field;  // owned

#ifdef __cplusplus
    DbGroupField();
    DbGroupField(const DbGroupField&) = delete;
    DbGroupField& operator=(const DbGroupField&) = delete;
    ~DbGroupField();
#endif
};
static_assert(sizeof(DbGroupField) == 16);
static_assert(offsetof(DbGroupField, size) == 0);
static_assert(offsetof(DbGroupField, field) == 8);

// Keeps the numToDo groups of groupField that rank first by the summary of
// summaryField.
struct DbTopNInfo {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* groupField;    // owned
    DbFieldInfo* summaryField;  // owned
    uint16_t doTopN;
    uint16_t reserved1_;
    int32_t numToDo;  // -1: every group
    uint16_t includeTies;
    uint16_t includeOthers;
    uint32_t reserved2_;
    uint64_t reserved3_;

#ifdef __cplusplus
    DbTopNInfo();
    DbTopNInfo(const DbTopNInfo&) = delete;
    DbTopNInfo& operator=(const DbTopNInfo&) = delete;
    ~DbTopNInfo();
#endif
};
static_assert(sizeof(DbTopNInfo) == 48);
static_assert(offsetof(DbTopNInfo, size) == 0);
static_assert(offsetof(DbTopNInfo, groupField) == 8);
static_assert(offsetof(DbTopNInfo, summaryField) == 16);
static_assert(offsetof(DbTopNInfo, doTopN) == 24);
static_assert(offsetof(DbTopNInfo, numToDo) == 28);
static_assert(offsetof(DbTopNInfo, includeTies) == 32);
static_assert(offsetof(DbTopNInfo, includeOthers) == 34);

struct DbSelectionLeaf {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* field;  // owned
    uint32_t comparison;
    uint32_t reserved1_;
    DbValue* value;  // owned, may be null

#ifdef __cplusplus
    DbSelectionLeaf();
    DbSelectionLeaf(const DbSelectionLeaf&) = delete;
    DbSelectionLeaf& operator=(const DbSelectionLeaf&) = delete;
    ~DbSelectionLeaf();
#endif
};
static_assert(sizeof(DbSelectionLeaf) == 32);
static_assert(offsetof(DbSelectionLeaf, size) == 0);
static_assert(offsetof(DbSelectionLeaf, field) == 8);
static_assert(offsetof(DbSelectionLeaf, comparison) == 16);
static_assert(offsetof(DbSelectionLeaf, value) == 24);

// A node of a selection tree: kinds 1 and 2 combine their children, kind 3
// holds a comparison leaf.
struct DbSelectionNode {
    uint32_t size;
    int32_t kind;
    uint32_t nChildren;
    uint32_t reserved0_;
    DbSelectionNode** children;
    DbSelectionLeaf* leaf;

#ifdef __cplusplus
    // A deep copy of the source's tree, or an empty node (kind 0).
    explicit DbSelectionNode(const DbSelectionNode* other = nullptr);
    DbSelectionNode(const DbSelectionNode&) = delete;
    DbSelectionNode& operator=(const DbSelectionNode&) = delete;
    ~DbSelectionNode();
#endif
};
static_assert(sizeof(DbSelectionNode) == 32);
static_assert(offsetof(DbSelectionNode, size) == 0);
static_assert(offsetof(DbSelectionNode, kind) == 4);
static_assert(offsetof(DbSelectionNode, nChildren) == 8);
static_assert(offsetof(DbSelectionNode, children) == 16);
static_assert(offsetof(DbSelectionNode, leaf) == 24);

struct DbLinkTree;

// A join tree node: an operator node joins its two subtrees, a leaf names a
// table of the definition.
struct DbJoinTree {
    uint32_t size;
    uint32_t operatorType;
    DbJoinTree* left;   // owned
    DbJoinTree* right;  // owned
    DbTableInfo* table;  // not owned
    WCHAR* text;         // owned
    DbLinkTree* linkTree;  // owned: the join's condition
    DbJoinTree* parent;    // not owned; null at the root
    uint16_t word1;
    uint16_t word2;
    uint16_t word3;
    uint16_t reserved0_;
    uint32_t nodeKind;
    uint32_t reserved1_;
    uint64_t trailingField;
    uint16_t trailingWord;
    uint16_t reserved2_[3];

#ifdef __cplusplus
    // A copy of the source's tree below it, or a default (empty) node.
    explicit DbJoinTree(const DbJoinTree* other = nullptr);
    DbJoinTree(const DbJoinTree&) = delete;
    DbJoinTree& operator=(const DbJoinTree&) = delete;
    ~DbJoinTree();

    // Trace lines of this node and everything below it.
    static void dump(const DbJoinTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel);
#endif
};
static_assert(sizeof(DbJoinTree) == 88);
static_assert(offsetof(DbJoinTree, size) == 0);
static_assert(offsetof(DbJoinTree, operatorType) == 4);
static_assert(offsetof(DbJoinTree, left) == 8);
static_assert(offsetof(DbJoinTree, right) == 16);
static_assert(offsetof(DbJoinTree, table) == 24);
static_assert(offsetof(DbJoinTree, text) == 32);
static_assert(offsetof(DbJoinTree, linkTree) == 40);
static_assert(offsetof(DbJoinTree, parent) == 48);
static_assert(offsetof(DbJoinTree, word1) == 56);
static_assert(offsetof(DbJoinTree, word2) == 58);
static_assert(offsetof(DbJoinTree, word3) == 60);
static_assert(offsetof(DbJoinTree, nodeKind) == 64);
static_assert(offsetof(DbJoinTree, trailingField) == 72);
static_assert(offsetof(DbJoinTree, trailingWord) == 80);

// A link tree node: an operator node combines or compares its two subtrees, a
// leaf holds a field reference (value kind 4) or a single value (kind 1).
struct DbLinkTree {
    uint32_t size;
    uint32_t operatorType;
    DbLinkTree* left;   // owned
    DbLinkTree* right;  // owned
    DbValue* value;     // owned
    WCHAR* text;        // owned
    DbLinkTree* parent;  // not owned; null at the root
    void* eighthField;
    uint16_t word1;
    uint16_t word2;
    uint16_t word3;
    uint16_t reserved0_;
    uint32_t nodeKind;
    uint32_t reserved1_;
    uint64_t reserved2_;

#ifdef __cplusplus
    explicit DbLinkTree(const DbLinkTree* other = nullptr);
    DbLinkTree(const DbLinkTree&) = delete;
    DbLinkTree& operator=(const DbLinkTree&) = delete;
    ~DbLinkTree();

    static void dump(const DbLinkTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel);
#endif
};
static_assert(sizeof(DbLinkTree) == 80);
static_assert(offsetof(DbLinkTree, size) == 0);
static_assert(offsetof(DbLinkTree, operatorType) == 4);
static_assert(offsetof(DbLinkTree, left) == 8);
static_assert(offsetof(DbLinkTree, right) == 16);
static_assert(offsetof(DbLinkTree, value) == 24);
static_assert(offsetof(DbLinkTree, text) == 32);
static_assert(offsetof(DbLinkTree, parent) == 40);
static_assert(offsetof(DbLinkTree, eighthField) == 48);
static_assert(offsetof(DbLinkTree, word1) == 56);
static_assert(offsetof(DbLinkTree, word2) == 58);
static_assert(offsetof(DbLinkTree, word3) == 60);
static_assert(offsetof(DbLinkTree, nodeKind) == 64);

struct DbQueryDefinition {
    uint32_t size;
    uint32_t nTables;
    DbTableInfo** tables;
    uint32_t nRequiredFields;
    uint32_t reserved0_;
    DbFieldInfo** requiredFields;
    DbJoinTree* joinTree;
    DbSelectionNode* recordSelection;
    DbSelectionNode* groupSelection;
    uint32_t nSortFields;
    uint32_t reserved1_;
    DbSortField** sortFields;
    uint32_t nGroupFields;
    uint32_t reserved2_;
    DbGroupField** groupFields;
    uint32_t nParameters;
    uint32_t reserved3_;
    DbParameterInfo** parameters;
    DbValue** parameterValues;  // parallel to parameters; entries may be null
    uint32_t optionWord;
    uint32_t nTopNInfos;      // only when size covers the top-N array
    DbTopNInfo** topNInfos;   // only when size >= 128

#ifdef __cplusplus
    DbQueryDefinition();
    // Deep copy; fields are re-pointed at the copy's tables by alias. Null
    // gives the empty definition.
    explicit DbQueryDefinition(const DbQueryDefinition* other);
    DbQueryDefinition(const DbQueryDefinition&) = delete;
    DbQueryDefinition& operator=(const DbQueryDefinition&) = delete;
    ~DbQueryDefinition();

    // Re-points the leaf fields of a selection tree at this definition's tables.
    void bindSelectionToTables(DbSelectionNode* node) const;
    // Whether the record's size reaches the top-N count and array.
    bool hasTopNInfos() const { return size >= sizeof(DbQueryDefinition); }
#endif
};
static_assert(sizeof(DbQueryDefinition) == 128);
static_assert(offsetof(DbQueryDefinition, size) == 0);
static_assert(offsetof(DbQueryDefinition, nTables) == 4);
static_assert(offsetof(DbQueryDefinition, tables) == 8);
static_assert(offsetof(DbQueryDefinition, nRequiredFields) == 16);
static_assert(offsetof(DbQueryDefinition, requiredFields) == 24);
static_assert(offsetof(DbQueryDefinition, joinTree) == 32);
static_assert(offsetof(DbQueryDefinition, recordSelection) == 40);
static_assert(offsetof(DbQueryDefinition, groupSelection) == 48);
static_assert(offsetof(DbQueryDefinition, nSortFields) == 56);
static_assert(offsetof(DbQueryDefinition, sortFields) == 64);
static_assert(offsetof(DbQueryDefinition, nGroupFields) == 72);
static_assert(offsetof(DbQueryDefinition, groupFields) == 80);
static_assert(offsetof(DbQueryDefinition, nParameters) == 88);
static_assert(offsetof(DbQueryDefinition, parameters) == 96);
static_assert(offsetof(DbQueryDefinition, parameterValues) == 104);
static_assert(offsetof(DbQueryDefinition, optionWord) == 112);
static_assert(offsetof(DbQueryDefinition, nTopNInfos) == 116);
static_assert(offsetof(DbQueryDefinition, topNInfos) == 120);

// Writes the definition to the trace at level 22 (nothing when the trace does
// not take that level). Host texts have CR and LF escaped; no parameter value
// is written.
void logQueryDefinition(const DbQueryDefinition* definition);
