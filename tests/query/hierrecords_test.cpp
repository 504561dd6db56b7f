// Rows as records: the two switches decided from the configured provider
// lists, the custom-field map, the record of the current row, the child
// rowset of a collection record and the custom fields of all rows.
#include "dbcommon/dbdllcommon.h"
#include "fields_fixture.h"

using namespace fieldstest;

namespace {

// Customers as records whose children are their orders.
constexpr const char* CUSTOMERS =
    "CHAPTER Orders|SELECT id, name FROM customers ORDER BY id|"
    "SELECT id, qty FROM orders WHERE customer_id = ? ORDER BY id";

class HierRecordsTest : public ShapedRowsetTest {
protected:
    // Opens the query through a freshly registered provider and gives back the handle held in
    // handle_. A second call in the same test destroys the handle that the first reference names,
    // so finish with the earlier reference before calling again.
    DbOpenRowsetHandle& handleFor(const std::string& sql, vxtest::TestProviderOptions options)
    {
        connection_ = connect(std::move(options));
        handle_ = std::make_unique<DbRowsetHandle>(open(connection_, sql));
        return *handle_;
    }
    // Lists the provider only for hierarchical records, so supportsCustomFields() stays false on
    // these handles. The entry is in capitals while the provider registers as FieldsProv, so the
    // tests also depend on the match ignoring case. The key is written before the handle exists
    // because a handle keeps its first answer.
    DbOpenRowsetHandle& recordsHandle(const std::string& sql = CUSTOMERS, bool simple = false)
    {
        configureDatabaseKey("OLEDBDriversSupportingHierarchicalRecord=FIELDSPROV");
        return handleFor(sql, {.rowsAsRecords = true, .simpleRecords = simple});
    }

    // Declared before handle_, so members are destroyed in the order rowset handle first,
    // connection second.
    _ConnectionPtr connection_;
    std::unique_ptr<DbRowsetHandle> handle_;
};

// A definition owning required fields of these names (null: no record).
void SetRequiredFields(DbQueryDefinition& definition, std::initializer_list<const char16_t*> names)
{
    definition.nRequiredFields = static_cast<uint32_t>(names.size());
    // The trailing () zeroes the array, so a null name leaves a null pointer in its slot. {name,
    // id, null, qty} gives four slots, with slot 2 null.
    definition.requiredFields = new DbFieldInfo*[names.size()]();
    uint32_t i = 0;
    for (const char16_t* name : names) {
        if (name) {
            definition.requiredFields[i] = new DbFieldInfo;
            definition.requiredFields[i]->name = duplicateWideString(name);
        }
        // Advances for null names too, so the names after a gap keep their own position.
        ++i;
    }
}

TEST_F(HierRecordsTest, ProvidersOutsideBothListsUseNeither)
{
    // Both lists have an entry, but neither names this provider. The answers below therefore come
    // from a failed match and not from an absent setting.
    configureDatabaseKey("OLEDBDriversSupportingCustomFields=OTHER\nOLEDBDriversSupportingHierarchicalRecord=OTHER");
    DbOpenRowsetHandle& rowset = handleFor(CUSTOMERS, {.rowsAsRecords = true});
    EXPECT_FALSE(rowset.supportsCustomFields());
    EXPECT_FALSE(rowset.supportsHierarchicalRecord());
    // 0 records a decided "no", unlike the 0xFFFF that a handle holds before it could decide.
    EXPECT_EQ(rowset.supportsCustomFields_, 0);
    EXPECT_EQ(rowset.supportsHierarchicalRecord_, 0);

    DbQueryDefinition definition;
    SetRequiredFields(definition, {u"name"});
    // With both switches off the call succeeds without doing anything: no map entry is made and no
    // record is opened, even though a required field is given.
    EXPECT_EQ(rowset.buildCustomFieldMap(&definition, nullptr), 0u);
    EXPECT_TRUE(rowset.customFieldMap.empty());
    EXPECT_FALSE(rowset.adoRecord);
}

TEST_F(HierRecordsTest, ListedProvidersAreDecidedOncePerHandle)
{
    // The list is separated by semicolons and takes a wildcard: NOTHIS does not match, FIELDS*
    // matches FieldsProv.
    configureDatabaseKey("OLEDBDriversSupportingCustomFields=NOTHIS;FIELDS*");
    DbOpenRowsetHandle& rowset = handleFor(CUSTOMERS, {});
    EXPECT_TRUE(rowset.supportsCustomFields());
    EXPECT_FALSE(rowset.supportsHierarchicalRecord());
    configureDatabaseKey("OLEDBDriversSupportingCustomFields=OTHER");
    // The list no longer names the provider, yet the answer stays true, because the handle keeps
    // what it decided on the first question.
    EXPECT_TRUE(rowset.supportsCustomFields());

    // A handle without a recordset has no provider to be decided by yet.
    DbOpenRowsetHandle empty;
    EXPECT_FALSE(empty.supportsCustomFields());
    // Still undecided: the false above was not stored, so the handle can be asked again once it
    // has a recordset.
    EXPECT_EQ(empty.supportsCustomFields_, 0xFFFF);
}

TEST_F(HierRecordsTest, TheCustomFieldMapNamesTheRequiredFieldsByPosition)
{
    DbOpenRowsetHandle& rowset = recordsHandle();
    // Without a definition the result is 12, different from the 11 for a definition with a missing
    // field record.
    EXPECT_EQ(rowset.buildCustomFieldMap(nullptr, nullptr), 12u);

    DbQueryDefinition definition;
    SetRequiredFields(definition, {u"name", u"id"});
    ASSERT_EQ(rowset.buildCustomFieldMap(&definition, nullptr), 0u);
    EXPECT_EQ(rowset.getCustomFieldName(0).toUtf8(), "name");
    EXPECT_EQ(rowset.getCustomFieldName(1).toUtf8(), "id");
    // A position past the two required fields gives an empty name, not an error.
    EXPECT_TRUE(rowset.getCustomFieldName(2).isEmpty());

    // A missing field record ends the map with 11; what came before stays.
    rowset.customFieldMap.clear();
    DbQueryDefinition gap;
    SetRequiredFields(gap, {u"name", u"id", nullptr, u"qty"});
    // Positions 0 and 1 are entered before the null in slot 2 stops the loop, so qty in slot 3 is
    // never reached and the map holds two entries.
    EXPECT_EQ(rowset.buildCustomFieldMap(&gap, nullptr), 11u);
    EXPECT_EQ(rowset.customFieldMap.size(), 2u);
}

TEST_F(HierRecordsTest, ACollectionRecordGivesItsChildrenAsARowsetOfTheirOwn)
{
    DbOpenRowsetHandle& rowset = recordsHandle();
    ASSERT_TRUE(rowset.supportsHierarchicalRecord());
    ASSERT_FALSE(rowset.supportsCustomFields());
    // The map and the locale are set by hand to values that the child could only have taken over
    // from its parent.
    rowset.customFieldMap[0] = u"qty";
    rowset.locale = u"de-DE";
    ErrorChain errors;
    ASSERT_EQ(rowset.openHierarchicalChild(errors.out()), 0u);
    DbOpenRowsetHandle* child = rowset.childRowsetOfCurrentRecord;
    ASSERT_NE(child, nullptr);
    // The current row is Anna, whose orders are 10, 11 and 12.
    EXPECT_EQ(child->adoRecordset->GetRecordCount(), 3);
    EXPECT_EQ(child->customFieldMap, rowset.customFieldMap);
    // The child's switches are already decided when it is made; it does not begin at 0xFFFF.
    EXPECT_EQ(child->supportsHierarchicalRecord_, 1);
    EXPECT_EQ(child->supportsCustomFields_, 0);
    EXPECT_EQ(child->locale.toUtf8(), "de-DE");

    // The lookup goes to the child's current record.
    FieldPtr field;
    // qty is a column of the orders, not of the customers, so finding it shows that the child was
    // searched. Its first row is order 10 with quantity 3.
    ASSERT_EQ(rowset.findHierarchicalField(u"qty", field, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "3");

    // Carl has no orders: his collection record has no children to step into.
    rowset.adoRecordset->MoveLast();
    ASSERT_EQ(rowset.openHierarchicalChild(errors.out()), 0u);
    EXPECT_EQ(rowset.childRowsetOfCurrentRecord, nullptr);
    // With no child rowset the lookup falls back to the customer's own record, where name is
    // found.
    ASSERT_EQ(rowset.findHierarchicalField(u"name", field, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "Carl");
    EXPECT_EQ(errors.info, nullptr);
}

TEST_F(HierRecordsTest, ASimpleRecordHasNoChildRowset)
{
    DbOpenRowsetHandle& rowset = recordsHandle(CUSTOMERS, true);
    // A simple record counts as success with no child, so callers have to test the child pointer
    // and not just the status. The error argument may be null.
    ASSERT_EQ(rowset.openHierarchicalChild(nullptr), 0u);
    EXPECT_EQ(rowset.childRowsetOfCurrentRecord, nullptr);
    EXPECT_EQ(rowset.adoRecord->GetRecordType(), adSimpleRecord);
}

TEST_F(HierRecordsTest, TheRecordIsReopenedOnWhicheverRowIsCurrent)
{
    DbOpenRowsetHandle& rowset = recordsHandle();
    FieldPtr field;
    // No child has been opened on this handle, so the lookup opens the record of the current row
    // itself and reads the customer's own fields.
    ASSERT_EQ(rowset.findHierarchicalField(u"name", field, nullptr), 0u);
    EXPECT_EQ(Text(field->GetValue()), "Anna");
    rowset.adoRecordset->MoveNext();
    // Only the cursor was moved. The lookup has to notice this and open Bob's record instead of
    // answering from Anna's.
    ASSERT_EQ(rowset.findHierarchicalField(u"name", field, nullptr), 0u);
    EXPECT_EQ(Text(field->GetValue()), "Bob");

    // Past the last row no record opens; the next row opens one again.
    rowset.adoRecordset->MoveLast();
    rowset.adoRecordset->MoveNext();
    ErrorChain errors;
    // The cursor stands after Carl, so there is no current row to open a record on. The failure
    // must not stick to the handle, which the lookup after MoveFirst checks.
    EXPECT_NE(rowset.openHierarchicalChild(errors.out()), 0u);
    EXPECT_NE(errors.info, nullptr);
    rowset.adoRecordset->MoveFirst();
    ASSERT_EQ(rowset.findHierarchicalField(u"name", field, nullptr), 0u);
    EXPECT_EQ(Text(field->GetValue()), "Anna");
}

TEST_F(HierRecordsTest, AProviderWithoutRecordsFailsWithItsError)
{
    // Default options leave rowsAsRecords off, so the rows can be read but not opened as records.
    DbOpenRowsetHandle& rowset = handleFor(CUSTOMERS, {});
    ErrorChain errors;
    EXPECT_NE(rowset.openHierarchicalChild(errors.out()), 0u);
    ASSERT_NE(errors.info, nullptr);
    FieldPtr field;
    EXPECT_NE(rowset.findHierarchicalField(u"name", field, nullptr), 0u);

    DbOpenRowsetHandle empty;
    // Without a recordset the calls that need a record give 11, while collecting custom fields
    // gives 12.
    EXPECT_EQ(empty.openRecordOnCurrentRow(), 11u);
    EXPECT_EQ(empty.openHierarchicalChild(nullptr), 11u);
    DbFieldEntryList fields;
    std::set<SWCharString> seen;
    EXPECT_EQ(empty.collectRecordFields(fields, seen), 11u);
    EXPECT_EQ(empty.collectCustomFields(fields, seen, nullptr), 12u);
}

// Rows whose records hold {a, b}, {b, c} and {a, d}.
constexpr const char* DOCUMENTS =
    "CHAPTER Parts|SELECT 1 AS a, 'x' AS b, NULL AS c, NULL AS d "
    "UNION ALL SELECT NULL, 'y', 2.5, NULL UNION ALL SELECT 3, NULL, NULL, 'z'|SELECT 1 WHERE 0 = ?";

TEST_F(HierRecordsTest, TheFieldsOfEachRecordAreAddedOnceEach)
{
    // The provider leaves NULL columns out of a record, which is what gives the three rows
    // different field sets. No provider list is configured here: collectRecordFields works without
    // one.
    DbOpenRowsetHandle& rowset = handleFor(DOCUMENTS, {.rowsAsRecords = true, .recordFieldsSkipNulls = true});
    DbFieldEntryList fields;
    std::set<SWCharString> seen;
    ASSERT_EQ(rowset.collectRecordFields(fields, seen), 0u);
    EXPECT_EQ(Names(fields), (std::vector<std::string>{"a", "b"}));
    rowset.adoRecordset->MoveNext();
    // The same fields and seen go into the second call. The row holds b and c; b is already in
    // seen, so only c is appended.
    ASSERT_EQ(rowset.collectRecordFields(fields, seen), 0u);
    EXPECT_EQ(Names(fields), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(fields.front().valueType, static_cast<uint32_t>(int64sValue));
    // The engine types c by its first value, a NULL: long text.
    EXPECT_EQ(fields.back().valueType, static_cast<uint32_t>(memoValue));
}

TEST_F(HierRecordsTest, CustomFieldsOfAllRowsAreCollectedOnceInTheOrderMet)
{
    configureDatabaseKey("OLEDBDriversSupportingCustomFields=FIELDSPROV");
    DbOpenRowsetHandle& rowset = handleFor(DOCUMENTS, {.rowsAsRecords = true, .recordFieldsSkipNulls = true});
    DbFieldEntryList fields;
    std::set<SWCharString> seen;
    ErrorChain errors;
    ASSERT_EQ(rowset.collectCustomFields(fields, seen, errors.out()), 0u);
    // Row one gives a and b, row two adds c and row three adds d, so the whole rowset was walked
    // from a single call.
    EXPECT_EQ(Names(fields), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(seen.size(), 4u);
    for (const auto& entry : fields) EXPECT_NE(entry.valueType, static_cast<uint32_t>(unknownValue)) << entry.name.toUtf8();

    DbOpenRowsetHandle& none = handleFor("CHAPTER Parts|SELECT 1 AS a WHERE 0|SELECT 1 WHERE 0 = ?",
                                         {.rowsAsRecords = true});
    // A rowset without rows gives 500 instead of an empty success. This call replaced the handle
    // that rowset refers to, so rowset must not be used from here on.
    EXPECT_EQ(none.collectCustomFields(fields, seen, nullptr), 500u);
}

TEST_F(HierRecordsTest, CustomFieldsOfHierarchicalRecordsIncludeTheirChildren)
{
    // The walk steps into each collection record's children, whose records
    // add their own fields.
    configureDatabaseKey("OLEDBDriversSupportingCustomFields=FIELDSPROV\n"
                         "OLEDBDriversSupportingHierarchicalRecord=FIELDSPROV");
    DbOpenRowsetHandle& rowset = handleFor(CUSTOMERS, {.rowsAsRecords = true});
    DbFieldEntryList fields;
    std::set<SWCharString> seen;
    ErrorChain errors;
    // Anna's record gives id and name. Her orders have id and qty, of which id is already seen, so
    // only qty is added and the list ends as id, name, qty.
    ASSERT_EQ(rowset.collectCustomFields(fields, seen, errors.out()), 0u);
    EXPECT_EQ(Names(fields), (std::vector<std::string>{"id", "name", "qty"}));
}

}  // namespace
