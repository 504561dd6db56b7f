// Growing the counted arrays of the interface records from the host side.
#pragma once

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
