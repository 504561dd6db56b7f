// The check the exports make of a host's records, on the shapes the export
// table does not reach: values nested past the bound (a copy recursed once per
// level), qualifier chains that loop back, tree nodes and leaves short of
// their layout, arrays that a record's size says are not there, and records
// of few pointers checked with memory gone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dbcommon/dbrecordcopy.h"
#include "support/livealloc.h"
#include "vxdb_shared/dbproperty.h"
#include "vxdb_shared/dbquerycodes.h"
#include "vxdb_shared/dbrowset.h"

namespace {

// A single value inside `depth` lists, one inside the other; built and freed
// level by level, without recursion.
class NestedLists {
public:
    explicit NestedLists(uint32_t depth)
    {
        for (uint32_t i = 0; i < depth; ++i) {
            auto* value = new DbValue(int32sValue);
            auto* list = new DbValueList;
            value->valueKind = DbValueKind_List;
            value->payload = list;
            if (!values_.empty()) {
                DbValueList* outer = static_cast<DbValueList*>(values_.back()->payload);
                outer->allocateValues(1);
                outer->values[0] = value;
            }
            values_.push_back(value);
        }
    }
    NestedLists(const NestedLists&) = delete;
    NestedLists& operator=(const NestedLists&) = delete;
    ~NestedLists()
    {
        for (size_t i = values_.size(); i-- > 0;) {
            if (i > 0) static_cast<DbValueList*>(values_[i - 1]->payload)->values[0] = nullptr;
            delete values_[i];
        }
    }
    const DbValue* top() const { return values_.front(); }

private:
    std::vector<DbValue*> values_;
};

uint32_t Check(HostRecordCheck& check)
{
    DbErrorInfo* errors = nullptr;
    const uint32_t status = check.status(&errors);
    EXPECT_EQ(status == 12, errors != nullptr);
    if (errors) {
        EXPECT_EQ(errors->code, 12u);
    }
    DbFreeErrorInfo(errors);
    return status;
}

TEST(HostRecordCheck, ValuesNestMostTwoHundredDeep)
{
    for (const auto& [depth, status] : {std::pair{200u, 0u}, std::pair{201u, 12u}, std::pair{200000u, 12u}}) {
        const NestedLists lists(depth);
        HostRecordCheck check;
        EXPECT_EQ(Check(check.record(lists.top())), status) << depth;
    }
}

TEST(HostRecordCheck, AQualifierChainIsReadUpToWhereItLoopsBack)
{
    DbTableQualifiers top;
    DbTableQualifiers middle;
    DbTableQualifiers bottom;
    bottom.parent = &middle;
    middle.parent = &top;
    top.parent = &middle;  // loops back
    HostRecordCheck loops;
    EXPECT_EQ(Check(loops.record(&bottom)), 0u);
    top.parent = nullptr;
    top.size = 16;  // short of its parent field
    HostRecordCheck shortTop;
    EXPECT_EQ(Check(shortTop.record(&bottom)), 12u);
}

TEST(HostRecordCheck, JoinAndLinkTreesAreWalkedToTheirLeaves)
{
    DbTableInfo table;
    DbJoinTree leaf;
    leaf.nodeKind = DbJoinNodeKind_Table;
    leaf.table = &table;
    DbJoinTree root;
    root.nodeKind = DbJoinNodeKind_Operator;
    root.left = &leaf;
    DbLinkTree linkLeaf;
    linkLeaf.nodeKind = DbLinkNodeKind_Value;
    DbValue value(int32sValue);
    linkLeaf.value = &value;
    DbLinkTree link;
    link.nodeKind = DbLinkNodeKind_Operator;
    link.right = &linkLeaf;
    root.linkTree = &link;

    const struct {
        const char* what;
        uint32_t* size;
        uint32_t shortSize;
    } cases[] = {
        {"join leaf", &leaf.size, 64},
        {"leaf table", &table.size, 64},
        {"link leaf", &linkLeaf.size, 40},
        {"link value", &value.size, 16},
    };
    for (const auto& c : cases) {
        HostRecordCheck whole;
        EXPECT_EQ(Check(whole.record(&root)), 0u) << c.what;
        const uint32_t full = *c.size;
        *c.size = c.shortSize;
        HostRecordCheck shortened;
        EXPECT_EQ(Check(shortened.record(&root)), 12u) << c.what;
        *c.size = full;
    }
    // Nothing here is owned by the nodes.
    root.left = nullptr;
    root.linkTree = nullptr;
    link.right = nullptr;
    linkLeaf.value = nullptr;
}

TEST(HostRecordCheck, TopNRulesCountOnlyWhereTheSizeReachesThem)
{
    DbQueryDefinition definition;
    definition.nTopNInfos = 3;  // and no array
    HostRecordCheck whole;
    EXPECT_EQ(Check(whole.record(&definition)), 12u);
    definition.size = 120;  // the count is not part of such a record
    HostRecordCheck shorter;
    EXPECT_EQ(Check(shorter.record(&definition)), 0u);
    definition.size = sizeof definition;
    definition.nTopNInfos = 0;
    // Parameters may come without their values.
    std::unique_ptr<DbParameterInfo> parameter(new DbParameterInfo);
    DbParameterInfo* parameters[] = {parameter.get()};
    definition.nParameters = 1;
    definition.parameters = parameters;
    HostRecordCheck withoutValues;
    EXPECT_EQ(Check(withoutValues.record(&definition)), 0u);
    definition.nParameters = 0;
    definition.parameters = nullptr;
}

// The check allocated its stack on every call, so each row and each cell read
// paid an allocation, and with memory gone even a record that leads nowhere
// was refused with 10. Only a walk with many records pending may allocate.
TEST(HostRecordCheck, RecordsOfFewPointersAreCheckedWithoutAllocating)
{
    DbFieldBindingInfo binding;
    DbReadRecordState readState;
    const struct {
        uint32_t properties;
        uint32_t withMemoryGone;
    } cases[] = {{0, 0}, {1, 0}, {8, 0}, {40, 10}};
    for (const auto& c : cases) {
        std::unique_ptr<DbProperty[]> properties(new DbProperty[c.properties]);
        std::vector<DbProperty*> items;
        for (uint32_t i = 0; i < c.properties; ++i) items.push_back(&properties[i]);
        DbPropertyCollection collection;
        collection.count = c.properties;
        collection.items = items.data();
        for (const bool memoryGone : {false, true}) {
            HostRecordCheck check;
            if (memoryGone) vxtest::FailAllocationAfter(0);
            const uint32_t status = Check(check.record(&binding).record(&readState).record(&collection));
            const bool allocated = !vxtest::AllocationFailurePending();
            vxtest::FailAllocationAfter(-1);
            EXPECT_EQ(status, memoryGone ? c.withMemoryGone : 0u) << c.properties;
            if (memoryGone) EXPECT_EQ(allocated, c.withMemoryGone != 0) << c.properties;
        }
        collection.count = 0;  // the properties are not the collection's
        collection.items = nullptr;
    }
}

}  // namespace
