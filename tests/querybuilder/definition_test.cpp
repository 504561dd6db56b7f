// Copies, bindings, destruction and the trace dump of query definitions and
// their join and link trees.
#include <sstream>

#include "qbtest.h"
#include "vxdb_shared/dbapi.h"

using namespace qbtest;

namespace {

// Both fields point to the given table, so a copy has two table pointers to bind. The 3 differs
// from the default numToDo, which the dump test below shows as -1, so a copied rule can be told
// from a fresh one.
DbTopNInfo* Rule(DbTableInfo* table)
{
    auto* rule = new DbTopNInfo;
    rule->groupField = NewField(table, u"g");
    rule->summaryField = NewField(table, u"s", DbSummaryOp_Sum);
    rule->numToDo = 3;
    return rule;
}

}  // namespace

// The copy decides by the source's size field whether the rule array may be read at all. With 128
// the one rule arrives in the copy; with 120 or 112 the copy gets a count of 0 and a null array,
// although the source holds a rule in each pass.
TEST(DefinitionCopy, TopNRulesAreReadOnlyWhenTheSizeCoversTheirArray)
{
    for (uint32_t size : {128u, 120u, 112u}) {
        Query q;
        DbTableInfo* t = q.table(u"t");
        AppendRecordItem(q.def->topNInfos, q.def->nTopNInfos, Rule(t));
        // Lowered after the rule is appended, so the size alone tells the three passes apart.
        q.def->size = size;
        DbQueryDefinition copy(q.def.get());
        EXPECT_EQ(copy.size, size);
        if (size == 128) {
            ASSERT_EQ(copy.nTopNInfos, 1u);
            EXPECT_EQ(copy.topNInfos[0]->numToDo, 3);
            // The rule's field must point to the table record of the copy, not to the source's t.
            EXPECT_EQ(copy.topNInfos[0]->groupField->table, copy.tables[0]);
        } else {
            EXPECT_EQ(copy.nTopNInfos, 0u) << size;
            EXPECT_EQ(copy.topNInfos, nullptr) << size;
        }
        q.def->size = 128;  // the source's own destructor frees its rules
    }
}

// A field's table is looked up among the definition's tables by alias, compared exactly, or by
// pointer when it has no alias. A field whose table matches neither way keeps the pointer it had.
// The tables sit at index 0 (alias o), 1 and 2 (no alias), and the expectations below use these
// positions.
TEST(DefinitionCopy, FieldsAreBoundByExactAliasOrByIdentity)
{
    Query q;
    DbTableInfo* a = q.table(u"orders", u"o");
    DbTableInfo* plain1 = q.table(u"one");
    DbTableInfo* plain2 = q.table(u"two");
    // These three records are not among the definition's tables, so the test owns them. The copy
    // goes on pointing to otherCase and unnamed, which therefore have to stay alive while its
    // fields are examined.
    std::unique_ptr<DbTableInfo> outsider(NewTable(u"orders", u"o"));
    std::unique_ptr<DbTableInfo> otherCase(NewTable(u"orders", u"O"));
    std::unique_ptr<DbTableInfo> unnamed(NewTable(u"three"));
    q.select(a, u"x");
    q.select(outsider.get(), u"y");  // another record with the same alias
    q.select(otherCase.get(), u"z");
    q.select(plain2, u"w");  // the second of two tables without aliases
    q.select(unnamed.get(), u"v");
    q.sort(outsider.get(), u"y");
    q.group(plain2, u"w");
    q.having(Leaf(NewField(outsider.get(), u"y", DbSummaryOp_Sum), DbSelectionOp_Greater, Int(1)));
    q.where(All({Leaf(NewField(plain1, u"u"), DbSelectionOp_Equal, Int(1))}));
    (void)plain1;

    DbQueryDefinition copy(q.def.get());
    ASSERT_EQ(copy.nRequiredFields, 5u);
    EXPECT_EQ(copy.requiredFields[0]->table, copy.tables[0]);
    // The outsider is a different record, but its alias o equals that of table 0, so the field
    // moves to the copy's table 0.
    EXPECT_EQ(copy.requiredFields[1]->table, copy.tables[0]);
    EXPECT_EQ(copy.requiredFields[2]->table, otherCase.get()) << "aliases compare exactly";
    // Matching empty aliases as equal would give index 1 here, the first table without one;
    // comparing pointers gives index 2.
    EXPECT_EQ(copy.requiredFields[3]->table, copy.tables[2]) << "not bound to the first table without alias";
    EXPECT_EQ(copy.requiredFields[4]->table, unnamed.get());
    EXPECT_EQ(copy.sortFields[0]->field->table, copy.tables[0]);
    EXPECT_EQ(copy.groupFields[0]->field->table, copy.tables[2]);
    // The same binding has to reach sort fields, group fields and both selection trees: having()
    // fills groupSelection, where() fills recordSelection.
    EXPECT_EQ(copy.groupSelection->leaf->field->table, copy.tables[0]);
    EXPECT_EQ(copy.recordSelection->children[0]->leaf->field->table, copy.tables[1]);
    // Shows that the copy has table records of its own; otherwise the pointer checks above could
    // hold without any rebinding.
    EXPECT_NE(copy.tables[0], a);
}

// An input value is copied, so 7 arrives. The value 8 of the output parameter is dropped and
// leaves a null pointer. The input/output parameter has no value in the source and gets a value
// object that reports null, so callers must tell a null pointer from a null value.
TEST(DefinitionCopy, ParameterValuesByDirection)
{
    Query q;
    q.table(u"t");
    q.parameter(u"in", DbParameterDirection_Input, Int(7));
    q.parameter(u"out", DbParameterDirection_Output, Int(8));
    q.parameter(u"inout", DbParameterDirection_InputOutput, nullptr);
    DbQueryDefinition copy(q.def.get());
    ASSERT_EQ(copy.nParameters, 3u);
    ASSERT_NE(copy.parameterValues[0], nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(copy.parameterValues[0]->payload), 7);
    EXPECT_EQ(copy.parameterValues[1], nullptr);
    ASSERT_NE(copy.parameterValues[2], nullptr);
    EXPECT_TRUE(copy.parameterValues[2]->isNull());
}

// A node's kind decides what is copied from it, and null entries in an array become default
// records, so counts and positions stay the same as in the source.
TEST(DefinitionCopy, SelectionKindsAndNullItems)
{
    DbSelectionNode odd;
    odd.kind = DbSelectionNodeKind_None;
    odd.leaf = new DbSelectionLeaf;  // a leaf on a node that has none
    DbSelectionNode copy(&odd);
    EXPECT_EQ(copy.kind, DbSelectionNodeKind_None);
    EXPECT_EQ(copy.leaf, nullptr);

    std::unique_ptr<DbSelectionNode> tree(Any({Leaf(NewField(nullptr, u"f"), 9, Str(u"v"))}));
    // The cast gives the helper the item type, which a bare nullptr does not carry. The tree now
    // has two children, a leaf and a null.
    AppendRecordItem(tree->children, tree->nChildren, static_cast<DbSelectionNode*>(nullptr));
    DbSelectionNode treeCopy(tree.get());
    ASSERT_EQ(treeCopy.nChildren, 2u);
    // Comparison 9 is carried over as it stands.
    EXPECT_EQ(treeCopy.children[0]->leaf->comparison, 9u);
    // The null child comes back as a real node of kind Empty, so code walking the copy can
    // dereference this child.
    EXPECT_EQ(treeCopy.children[1]->kind, DbSelectionNodeKind_Empty);

    Query q;
    q.table(u"t");
    AppendRecordItem(q.def->sortFields, q.def->nSortFields, static_cast<DbSortField*>(nullptr));
    DbQueryDefinition defCopy(q.def.get());
    ASSERT_EQ(defCopy.nSortFields, 1u);
    // The null sort entry turns into a record without a field and with ascending set to 1, so a
    // reader of the copy has to check field before using it.
    EXPECT_EQ(defCopy.sortFields[0]->field, nullptr);
    EXPECT_EQ(defCopy.sortFields[0]->ascending, 1);
}

// A join tree copied on its own has no definition to bind to, so its leaves keep pointing to the
// source's tables, while parent pointers are set anew to nodes of the copy.
TEST(JoinTreeCopy, ThreeLeavesKeepTheirTablesAndParents)
{
    std::unique_ptr<DbTableInfo> t1(NewTable(u"a")), t2(NewTable(u"b")), t3(NewTable(u"c"));
    std::unique_ptr<DbJoinTree> source(Join(DbJoinOp_Inner, JoinLeaf(t1.get()),
                                            Join(DbJoinOp_LeftOuter, JoinLeaf(t2.get()), JoinLeaf(t3.get()),
                                                 Link(DbLinkOp_Equal, LinkValue(FieldRef(t2.get(), u"x")),
                                                      LinkValue(Int(1)))),
                                            nullptr));
    // The text, operatorType and word1 values are planted in the source so that the checks below
    // can see them left behind.
    source->text = Dup(u"not copied");
    source->left->operatorType = 9;
    source->left->word1 = 3;
    DbJoinTree copy(source.get());
    EXPECT_EQ(copy.size, 88u);
    EXPECT_EQ(copy.text, nullptr);
    ASSERT_NE(copy.left, nullptr);
    EXPECT_EQ(copy.left->table, t1.get());
    EXPECT_EQ(copy.left->parent, &copy);
    EXPECT_EQ(copy.left->size, 88u);
    EXPECT_EQ(copy.left->operatorType, 0u) << "of a leaf only its table is taken";
    EXPECT_EQ(copy.left->word1, 0);
    ASSERT_NE(copy.right, nullptr);
    EXPECT_EQ(copy.right->parent, &copy);
    EXPECT_EQ(copy.right->left->table, t2.get());
    EXPECT_EQ(copy.right->right->table, t3.get());
    EXPECT_EQ(copy.right->right->parent, copy.right);
    ASSERT_NE(copy.right->linkTree, nullptr);
    EXPECT_EQ(copy.right->linkTree->size, 80u);
    // Link nodes have parent pointers too, and these must lead to the copied link tree, not to the
    // source's.
    EXPECT_EQ(copy.right->linkTree->left->parent, copy.right->linkTree);

    // A leaf as the root has no parent node that could copy its table for it, so this case is
    // checked separately.
    std::unique_ptr<DbJoinTree> single(JoinLeaf(t1.get()));
    DbJoinTree singleCopy(single.get());
    EXPECT_EQ(singleCopy.nodeKind, 1u);
    EXPECT_EQ(singleCopy.table, t1.get()) << "a copied single leaf keeps its table";
}

// The left leaf holds a list and vanishes, leaving a null left pointer, while the right leaf with
// 2 survives. Code that walks a copied link tree must therefore expect a node with one side
// missing.
TEST(JoinTreeCopy, LinkLeavesOtherThanFieldsAndValuesAreDropped)
{
    std::unique_ptr<DbLinkTree> source(Link(DbLinkOp_Equal, LinkValue(List({Int(1)})), LinkValue(Int(2))));
    DbLinkTree copy(source.get());
    EXPECT_EQ(copy.left, nullptr);
    ASSERT_NE(copy.right, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(copy.right->value->payload), 2);
    // A value leaf carries operatorType 4096, the same number the dump prints for the link leaves
    // further down.
    EXPECT_EQ(copy.right->operatorType, 4096u);
}

// Copying a whole definition, unlike copying a bare join tree, moves the join leaves and the
// fields inside link values to the copy's tables. Table a has no alias and is found by pointer, b
// by its alias bb.
TEST(DefinitionCopy, JoinLeavesAndLinkFieldsAreBoundToTheCopy)
{
    Query q;
    DbTableInfo* a = q.table(u"a");
    DbTableInfo* b = q.table(u"b", u"bb");
    q.def->joinTree = Join(DbJoinOp_Inner, JoinLeaf(a), JoinLeaf(b),
                           Link(DbLinkOp_Equal, LinkValue(FieldRef(a, u"x")), LinkValue(FieldRef(b, u"y"))));
    DbQueryDefinition copy(q.def.get());
    EXPECT_EQ(copy.joinTree->left->table, copy.tables[0]);
    EXPECT_EQ(copy.joinTree->right->table, copy.tables[1]);
    // The payload of a field value is a DbFieldInfo, hence the cast before its table can be read.
    EXPECT_EQ(static_cast<DbFieldInfo*>(copy.joinTree->linkTree->left->value->payload)->table, copy.tables[0]);
    EXPECT_EQ(static_cast<DbFieldInfo*>(copy.joinTree->linkTree->right->value->payload)->table, copy.tables[1]);
}

// Runs the trace dump of a definition against a real log and compares the lines it wrote. Each
// call of dump() starts and ends the library itself, and lines from other source files are
// filtered out, so that startup and shutdown messages do not disturb the comparison.
class DefinitionDump : public ::testing::Test {
protected:
    // After a normal dump() this is a second DbTerminate; it also ends the library if dump() is
    // left by an exception before its own call.
    void TearDown() override { DbTerminate(); }

    // The logger is bound before DbInitialize so that the level is in place when the definition is
    // dumped, and the log is read after DbTerminate. The result holds the message texts in log
    // order.
    std::vector<std::string> dump(const DbQueryDefinition& def, int level)
    {
        settings_.bindLogger(vxtest::TestSettings::BinDir(), level, false);
        EXPECT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
        logQueryDefinition(&def);
        DbTerminate();
        std::vector<std::string> lines;
        std::istringstream in(settings_.log());
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("dbjointree.cpp");
            if (at == std::string::npos) continue;
            // The text follows the source position.
            const size_t text = line.find(' ', line.find(':', at));
            // A line holding "dbjointree.cpp:120 nTables = 2" would yield "nTables = 2". If no
            // space follows the position, text is npos, text + 1 wraps to 0 and the whole line is
            // kept.
            lines.push_back(line.substr(text + 1));
        }
        return lines;
    }

    vxtest::TestSettings settings_;
};

// Each section starts with its count, followed by one line per item. Line breaks in names are
// written as the characters \r\n, which keeps an item on one log line, and parameters are listed
// without their values.
TEST_F(DefinitionDump, SectionsInOrderWithEscapedTextsAndNoValues)
{
    Query q;
    // The two qualifiers are joined with dots in the fully qualified name, Sales.dbo.Orders, but
    // with a semicolon in the Qualifiers entry.
    DbTableInfo* t = q.table(u"Orders\r\nDROP", u"o", {u"Sales", u"dbo"});
    q.table(u"plain");
    DbFieldInfo* f = q.select(t, u"amount", 3);
    f->nBytesInField = 8;
    f->valueType = 4;
    q.sort(t, u"amount");
    // A null entry still counts, giving nSortFields = 2, and is dumped as a plain NULL line.
    AppendRecordItem(q.def->sortFields, q.def->nSortFields, static_cast<DbSortField*>(nullptr));
    q.parameter(u"secret", DbParameterDirection_Input, Str(u"s3cr3t-value"));
    q.def->parameters[0]->byteSize = 4;
    q.def->parameters[0]->valueType = 4;
    // Apart from the group field the rule keeps its defaults, so the last expected line also pins
    // those: doTopN 1, numToDo -1, and 0 for ties and others.
    auto* rule = new DbTopNInfo;
    rule->groupField = NewField(t, u"g");
    AppendRecordItem(q.def->topNInfos, q.def->nTopNInfos, rule);

    const auto lines = dump(*q.def, 30);
    const std::vector<std::string> expected = {
        "nTables = 2",
        "Table 0: Name=Orders\\r\\nDROP,Alias=o,Fully qualified name=Sales.dbo.Orders\\r\\nDROP,Type=1,Qualifiers=Sales;dbo",
        "Table 1: Name=plain,Alias=,Fully qualified name=plain,Type=1,Qualifiers=",
        "nRequiredFields = 1",
        "Field 0: Name=amount,Table=Sales.dbo.Orders\\r\\nDROP,Type=4,nBytesInField=8,expression=,SummaryOp=3",
        "nGroupFields = 0",
        "groupFields is NULL",
        "nSortFields = 2",
        "Sort Field 0: Field name=amount,Table name=Sales.dbo.Orders\\r\\nDROP,Ascending=1",
        "NULL",
        "nParameters = 1",
        "Parameter 0: Parameter name=secret,nBytesInField=4,dataType=4",
        "nTopNInfos = 1",
        "TopNInfo 0: Group field name=g,Table name for this group field=Sales.dbo.Orders\\r\\nDROP,Summary field "
        "name=NULL,doTopN=1,numToDo=-1,includeTies=0,includeOthers=0",
    };
    EXPECT_EQ(lines, expected);
    // The parameter's name, secret, is allowed in the dump; the searched text s3cr3t occurs in its
    // value alone.
    for (const auto& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

// The join tree is dumped last, so its six lines are the end of the log: the root, its link tree
// with two leaves, then the two join leaves. Children are indented below their parent, with a bar
// where a sibling of that parent still follows.
TEST_F(DefinitionDump, JoinTreeLinesAndIndentation)
{
    Query q;
    DbTableInfo* a = q.table(u"a");
    DbTableInfo* b = q.table(u"b");
    q.def->joinTree = Join(DbJoinOp_Inner, JoinLeaf(a), JoinLeaf(b),
                           Link(DbLinkOp_Equal, LinkValue(FieldRef(a, u"x")), LinkValue(FieldRef(b, u"y"))));
    const auto lines = dump(*q.def, 22);
    // Must stop the test when lines are missing, because end() - 6 would otherwise point before
    // the beginning.
    ASSERT_GE(lines.size(), 6u);
    const std::vector<std::string> tree(lines.end() - 6, lines.end());
    // Gives the address in hex digits without a prefix; the expectations add 0x themselves, so the
    // root's null parent reads 0x0.
    auto hex = [](const void* p) {
        std::ostringstream s;
        s << std::hex << reinterpret_cast<uintptr_t>(p);
        return s.str();
    };
    const DbJoinTree* root = q.def->joinTree;
    EXPECT_EQ(tree[0], "JoinTreeRoot 0x" + hex(root) + ": operatorType=1,parent=0x0");
    EXPECT_EQ(tree[1], "  +-LinkTreeRoot 0x" + hex(root->linkTree) + ": operatorType=1");
    EXPECT_EQ(tree[2], "  |   +-fromSubLinkTree 0x" + hex(root->linkTree->left) + ": operatorType=4096");
    EXPECT_EQ(tree[3], "  |   +-toSubLinkTree 0x" + hex(root->linkTree->right) + ": operatorType=4096");
    EXPECT_EQ(tree[4], "  +-fromSubJoinTree 0x" + hex(root->left) + ": operatorType=0,parent=0x" + hex(root) + ",table=a");
    EXPECT_EQ(tree[5], "  +-toSubLinkTree 0x" + hex(root->right) + ": operatorType=0,parent=0x" + hex(root) + ",table=b");
}

// Level 22 writes the dump, as the test before this one shows, and 21 leaves it out entirely.
TEST_F(DefinitionDump, NothingBelowLevelTwentyTwo)
{
    Query q;
    q.table(u"a");
    EXPECT_TRUE(dump(*q.def, 21).empty());
}

namespace {

// Deeper than any call stack could recurse.
constexpr uint32_t DEEP = 300000;

}  // namespace

// The selection is a chain of 300000 nodes with one child each, ending in a leaf. Copying and
// binding run in the copy's constructor; destruction of both trees runs when the test's locals go
// out of scope, so a recursive destructor would crash there, after the last check.
TEST(DeepTrees, SelectionCopyBindAndDestroyWithoutRecursion)
{
    Query q;
    DbTableInfo* t = q.table(u"t", u"tt");
    auto* root = new DbSelectionNode;
    DbSelectionNode* node = root;
    for (uint32_t i = 0; i < DEEP; ++i) {
        // Alternating kinds make a level that was skipped or doubled in the copy show up as a
        // wrong kind.
        node->kind = i % 2 ? DbSelectionNodeKind_Or : DbSelectionNodeKind_And;
        auto* next = new DbSelectionNode;
        AppendRecordItem(node->children, node->nChildren, next);
        node = next;
    }
    node->kind = DbSelectionNodeKind_Leaf;
    node->leaf = new DbSelectionLeaf;
    node->leaf->field = NewField(t, u"f");
    node->leaf->comparison = 7;
    q.where(root);

    DbQueryDefinition copy(q.def.get());
    const DbSelectionNode* copied = copy.recordSelection;
    for (uint32_t i = 0; i < DEEP; ++i) {
        // ASSERT rather than EXPECT, since going on after a wrong level could follow a bad pointer
        // or report thousands of failures.
        ASSERT_EQ(copied->kind, i % 2 ? DbSelectionNodeKind_Or : DbSelectionNodeKind_And) << i;
        ASSERT_EQ(copied->nChildren, 1u) << i;
        copied = copied->children[0];
    }
    ASSERT_EQ(copied->kind, DbSelectionNodeKind_Leaf);
    EXPECT_EQ(copied->leaf->comparison, 7u);
    EXPECT_EQ(copied->leaf->field->table, copy.tables[0]) << "the deepest leaf is bound to the copy's table";
}

// Join and link trees are deep on opposite sides, so handling just one side without recursion
// would not be enough. As above, the destructors are exercised at the end of the scope.
TEST(DeepTrees, JoinAndLinkCopyBindAndDestroyWithoutRecursion)
{
    Query q;
    DbTableInfo* a = q.table(u"a");
    DbTableInfo* b = q.table(u"b");
    // A left-deep join tree whose root condition is a right-deep link tree.
    DbJoinTree* join = JoinLeaf(a);
    // Each pass puts the tree so far on the left and a new leaf of b on the right, so a ends up as
    // the innermost left leaf.
    for (uint32_t i = 0; i < DEEP; ++i) join = Join(DbJoinOp_Inner, join, JoinLeaf(b), nullptr);
    DbLinkTree* link = LinkValue(FieldRef(b, u"y"));
    // Here the tree so far goes to the right, so the field y lies 300000 steps down the right
    // side.
    for (uint32_t i = 0; i < DEEP; ++i) link = Link(DbLinkOp_And, LinkValue(Int(1)), link);
    join->linkTree = link;
    q.def->joinTree = join;

    DbQueryDefinition copy(q.def.get());
    const DbLinkTree* copiedLink = copy.joinTree->linkTree;
    for (uint32_t i = 0; i < DEEP; ++i) {
        ASSERT_NE(copiedLink->right, nullptr) << i;
        // Checked on the way down, so that a wrong parent is reported with its depth.
        ASSERT_EQ(copiedLink->right->parent, copiedLink) << i;
        copiedLink = copiedLink->right;
    }
    EXPECT_EQ(static_cast<DbFieldInfo*>(copiedLink->value->payload)->table, copy.tables[1]);
    const DbJoinTree* copiedJoin = copy.joinTree;
    for (uint32_t i = 0; i < DEEP; ++i) {
        ASSERT_EQ(copiedJoin->right->table, copy.tables[1]) << i;
        ASSERT_EQ(copiedJoin->left->parent, copiedJoin) << i;
        copiedJoin = copiedJoin->left;
    }
    EXPECT_EQ(copiedJoin->table, copy.tables[0]);
}

// The root of a link tree may itself be a value leaf, and then the copy has to take the value at
// the root, where no parent node does it.
TEST(JoinTreeCopy, ALinkTreeThatIsOneValueLeafKeepsItsValue)
{
    Query q;
    DbTableInfo* a = q.table(u"a");
    std::unique_ptr<DbLinkTree> single(LinkValue(Int(5)));
    DbLinkTree copy(single.get());
    EXPECT_EQ(copy.nodeKind, static_cast<uint32_t>(DbLinkNodeKind_Value));
    ASSERT_NE(copy.value, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(copy.value->payload), 5);

    std::unique_ptr<DbLinkTree> list(LinkValue(List({Int(1)})));
    // A list below the root makes the whole leaf disappear, but a root cannot be dropped, so here
    // the node remains with a null value. The temporary copy lives until the end of the
    // expression, long enough to read its value.
    EXPECT_EQ(DbLinkTree(list.get()).value, nullptr) << "a list is no link value, at the root as below it";

    q.def->joinTree = JoinLeaf(a);
    // Binding must also reach a field in a single-leaf link tree, even one that hangs on a join
    // leaf.
    q.def->joinTree->linkTree = LinkValue(FieldRef(a, u"x"));
    DbQueryDefinition defCopy(q.def.get());
    ASSERT_NE(defCopy.joinTree->linkTree->value, nullptr);
    EXPECT_EQ(static_cast<DbFieldInfo*>(defCopy.joinTree->linkTree->value->payload)->table, defCopy.tables[0]);
}
