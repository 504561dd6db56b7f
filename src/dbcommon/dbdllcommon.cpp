#include "dbcommon/dbdllcommon.h"

#include <new>

#include "tamlib/strconv.h"

namespace {

WCHAR* CopyText(const WCHAR* text)
{
    if (!text) return nullptr;
    const size_t n = TamLib500::WideLength(text) + 1;
    WCHAR* copy = new (std::nothrow) WCHAR[n];
    if (copy) std::char_traits<WCHAR>::copy(copy, text, n);
    return copy;
}

// Copies one record's own fields (not its chain).
DbErrorInfo* CopyRecord(const DbErrorInfo& source)
{
    auto* copy = new (std::nothrow) DbErrorInfo();
    if (!copy) return nullptr;
    copy->code = source.code;
    copy->message = CopyText(source.message);
    copy->nativeCode = source.nativeCode;
    return copy;
}

// Copies the chain that starts at `source` behind `tail`, record by record;
// stops quietly when memory runs out.
void CopyChainBehind(DbErrorInfo* tail, const DbErrorInfo* source)
{
    for (; source; source = source->next) {
        tail->next = CopyRecord(*source);
        if (!tail->next) return;
        tail = tail->next;
    }
}

}  // namespace

DbErrorInfo::DbErrorInfo(uint32_t code, const WCHAR* message) : code(code), message(CopyText(message)) {}

DbErrorInfo::DbErrorInfo(const DbErrorInfo& other)
    : code(other.code), message(CopyText(other.message)), nativeCode(other.nativeCode)
{
    CopyChainBehind(this, other.next);
}

DbErrorInfo::~DbErrorInfo()
{
    delete[] message;
    freeChain(next);
}

void DbErrorInfo::assign(uint32_t newCode, const WCHAR* newMessage, const DbErrorInfo* nested)
{
    // Copy first: the message and the nested chain may both live in the chain
    // that is about to be freed.
    DbErrorInfo* nestedCopy = copyChain(nested);
    WCHAR* messageCopy = CopyText(newMessage);
    code = newCode;
    delete[] message;
    message = messageCopy;
    freeChain(next);
    next = nestedCopy;
}

DbErrorInfo* DbErrorInfo::copyChain(const DbErrorInfo* chain)
{
    if (!chain) return nullptr;
    DbErrorInfo* head = CopyRecord(*chain);
    if (head) CopyChainBehind(head, chain->next);
    return head;
}

void DbErrorInfo::freeChain(DbErrorInfo* chain)
{
    while (chain) {
        DbErrorInfo* rest = chain->next;
        chain->next = nullptr;  // so that the destructor does not walk on
        delete chain;
        chain = rest;
    }
}

uint32_t mapSessionErrorKind(int32_t kind)
{
    if (kind >= 0 && kind <= 4) return DbErr_SessionKind0 + static_cast<uint32_t>(kind);
    return DbErr_GeneralFailure;
}

uint32_t freeConvertedValue(void* buffer)
{
    delete[] static_cast<unsigned char*>(buffer);
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFreeErrorInfo(DbErrorInfo* chain)
{
    DbErrorInfo::freeChain(chain);
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFreeString(WCHAR* text)
{
    delete[] text;
    return DbErr_NoError;
}
