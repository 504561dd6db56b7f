// Building the interface records from the host side.
#pragma once

#include <cstdint>

#include "vxdb_shared/dbquerycodes.h"
#include "vxdb_shared/dbrecords.h"

// Appends an owned item to a counted record array, made with array new as the
// records free it.
template <typename T, typename Count>
T* AppendRecordItem(T**& array, Count& count, T* item)
{
    auto** grown = new T*[count + 1];
    for (Count i = 0; i < count; ++i) grown[i] = array[i];
    grown[count] = item;
    delete[] array;
    array = grown;
    ++count;
    return item;
}

// A link-tree operator node owning both operands, which point back to it.
inline DbLinkTree* NewLinkOperator(uint32_t op, DbLinkTree* left, DbLinkTree* right)
{
    auto* node = new DbLinkTree;
    node->nodeKind = DbLinkNodeKind_Operator;
    node->operatorType = op;
    node->left = left;
    node->right = right;
    left->parent = node;
    right->parent = node;
    return node;
}
