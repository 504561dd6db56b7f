// The codes a query definition carries and the query-builder module reads:
// selection trees, summaries, join and link trees, top-N rules and the query
// options that shape the SQL. The driver copies these codes unchanged.
#pragma once

#include "win32/wintypes.h"

// DbSelectionNode::kind.
enum DbSelectionNodeKind VX_ENUM_BASE(int32_t) {
    DbSelectionNodeKind_Empty = 0,  // no condition: selects every record
    DbSelectionNodeKind_And = 1,    // true when every child is true (no children: true)
    DbSelectionNodeKind_Or = 2,     // true when any child is true (no children: false)
    DbSelectionNodeKind_Leaf = 3,   // the comparison of its DbSelectionLeaf
    DbSelectionNodeKind_None = 5,   // a node without children or leaf: no condition
};

// DbSelectionLeaf::comparison: a base operator, optionally with the NOT bit,
// which negates it ("not like", "not in", "is not null", ...). A null value
// compares as SQL NULL does: only "is null" and its negation select on it.
enum DbSelectionOp VX_ENUM_BASE(uint32_t) {
    DbSelectionOp_Equal = 1,           // field = value
    DbSelectionOp_Less = 2,            // field < value
    DbSelectionOp_LessOrEqual = 3,     // field <= value
    DbSelectionOp_Greater = 4,         // field > value
    DbSelectionOp_GreaterOrEqual = 5,  // field >= value
    DbSelectionOp_Like = 6,            // text pattern: "%" any run, "_" one character
    DbSelectionOp_StartsWith = 7,      // the field's text begins with the value's text (no wildcards)
    DbSelectionOp_InList = 8,          // the value is a list (kind 3); field equals one of its entries
    DbSelectionOp_Between = 9,         // the value is a range (kind 2); its include flags say whether the ends belong
    DbSelectionOp_IsNull = 10,         // field is NULL; the value is not read
    DbSelectionOp_Not = 0x100,         // bit: the negation of the base operator
    DbSelectionOp_NotEqual = DbSelectionOp_Not | DbSelectionOp_Equal,
    DbSelectionOp_NotLike = DbSelectionOp_Not | DbSelectionOp_Like,
    DbSelectionOp_NotStartsWith = DbSelectionOp_Not | DbSelectionOp_StartsWith,
    DbSelectionOp_NotInList = DbSelectionOp_Not | DbSelectionOp_InList,
    DbSelectionOp_NotBetween = DbSelectionOp_Not | DbSelectionOp_Between,
    DbSelectionOp_IsNotNull = DbSelectionOp_Not | DbSelectionOp_IsNull,
};
VX_CONSTANT(uint32_t, DB_SELECTION_OP_BASE_MASK, 0xFF);

// DbFieldInfo::summaryOperation: how a field is summarised per group (in the
// SELECT list when the definition has group fields, in group selections and
// top-N rules always).
enum DbSummaryOp VX_ENUM_BASE(uint32_t) {
    DbSummaryOp_None = 0,
    DbSummaryOp_Sum = 1,
    DbSummaryOp_Count = 2,          // non-null values
    DbSummaryOp_DistinctCount = 3,  // distinct non-null values
    DbSummaryOp_Average = 4,
    DbSummaryOp_Minimum = 5,
    DbSummaryOp_Maximum = 6,
};

// DbJoinTree::nodeKind.
enum DbJoinNodeKind VX_ENUM_BASE(uint32_t) {
    DbJoinNodeKind_Operator = 0,  // joins its left and right subtrees
    DbJoinNodeKind_Table = 1,     // a leaf naming a table
    DbJoinNodeKind_Empty = 2,
};

// DbJoinTree::operatorType of an operator node; the link tree is the ON
// condition (a cross join has none).
enum DbJoinOp VX_ENUM_BASE(uint32_t) {
    DbJoinOp_Inner = 1,
    DbJoinOp_LeftOuter = 2,   // every record of the left subtree
    DbJoinOp_RightOuter = 3,  // every record of the right subtree
    DbJoinOp_FullOuter = 4,   // every record of both
    DbJoinOp_Cross = 5,       // every combination, no condition
};

// DbLinkTree::nodeKind.
enum DbLinkNodeKind VX_ENUM_BASE(uint32_t) {
    DbLinkNodeKind_Operator = 0,
    DbLinkNodeKind_Value = 1,  // a field reference (value kind 4) or a single value (kind 1)
    DbLinkNodeKind_Empty = 2,
};

// DbLinkTree::operatorType of an operator node: a comparison of two value
// leaves (or of two subtrees' values), or AND/OR of two conditions.
enum DbLinkOp VX_ENUM_BASE(uint32_t) {
    DbLinkOp_Equal = 1,
    DbLinkOp_NotEqual = 2,
    DbLinkOp_Less = 3,
    DbLinkOp_LessOrEqual = 4,
    DbLinkOp_Greater = 5,
    DbLinkOp_GreaterOrEqual = 6,
    DbLinkOp_And = 16,
    DbLinkOp_Or = 17,
    DbLinkOp_Unset = 4096,  // a fresh node's operator; never valid in an operator node
};

// DbTopNInfo: doTopN not 0 keeps the groups whose summary is largest, 0 the
// smallest; numToDo -1 (or any negative number) keeps every group;
// includeTies also keeps the groups tied with the last one kept; includeOthers
// keeps the records of the other groups too (the host summarises them as one
// group), so the rule then removes no record. Groups are ranked within the
// groups of the group fields before the rule's own; the summary is the summary
// field's own operation, a sum when it has none.
VX_CONSTANT(int32_t, DB_TOPN_ALL_GROUPS, -1);

// DbQueryOptions as the module reads it: maxRecords (not 0) limits the rows
// of the statement (LIMIT, TOP, FETCH FIRST or ROWNUM by dialect). The other
// words and the text block belong to execution and do not change the SQL.

// QbConvertValueToString writes a single value (an empty one as NULL) as a
// literal of the dialect its driver name and profile choose; its two numbers
// and its flag do not change the text. QbBuildFilterString writes criteria
// whose names stand in the build options' quote characters ("[" and "]"
// without them); the two filter options do not change the text.

// DbTableInfo::tableType values; the module treats tables, stored procedures
// and commands apart.
enum TableType VX_ENUM_BASE(uint32_t) {
    TableType_Table = 1,
    TableType_View = 2,
    TableType_SystemTable = 3,
    TableType_Synonym = 4,
    TableType_StoredProc = 5,  // as the first table: the statement is its call
    TableType_Alias = 6,
    TableType_Command = 7,     // refused by the module: its text is not a table
};
