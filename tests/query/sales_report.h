// The sales database of the road's tests and the report run on it.
#pragma once

#include <string>
#include <vector>

#include "querybuilder/qbtest.h"

namespace querytest {

inline const std::vector<std::string> SALES = {
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40))",
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, amount INTEGER)",
    "INSERT INTO customers VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cid', NULL), "
    "(4, 'O''Neil', 'Oslo'), (5, 'Zoë 顧客', 'Oslo')",
    "INSERT INTO orders VALUES (10, 1, 100), (11, 1, 50), (12, 2, 350), (13, 4, 50), (14, 99, 20), (15, 4, 300), "
    "(16, 5, NULL)",
};

// Sales per customer of Oslo: a join, a selection, grouping with a sum, and a
// sort by name.
inline qbtest::Query OsloSales()
{
    qbtest::Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    DbTableInfo* o = q.table(u"orders", u"o");
    q.select(c, u"name");
    q.select(o, u"amount", DbSummaryOp_Sum);
    q.def->joinTree = qbtest::Join(DbJoinOp_Inner, qbtest::JoinLeaf(c), qbtest::JoinLeaf(o),
                                   qbtest::Link(DbLinkOp_Equal, qbtest::LinkValue(qbtest::FieldRef(c, u"id")),
                                                qbtest::LinkValue(qbtest::FieldRef(o, u"customer_id"))));
    q.where(qbtest::Leaf(qbtest::NewField(c, u"city"), DbSelectionOp_Equal, qbtest::Str(u"Oslo")));
    q.group(c, u"name");
    q.sort(c, u"name");
    return q;
}

}  // namespace querytest
