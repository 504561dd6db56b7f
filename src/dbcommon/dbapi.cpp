// The logon and option records of the interface: constructors, copies from a
// host's (possibly shorter) record, destructors.
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"

using namespace dbrecordcopy;

// ---- DbLogonInfo

DbLogonInfo::DbLogonInfo()
    : size(sizeof(DbLogonInfo)),
      reserved0_(0),
      logonProperties(new (std::nothrow) DbPropertyCollection),
      data(nullptr),
      dataLength(0),
      ownsData(1),
      reserved1_(0),
      token(nullptr)
{
    // The nothrow allocation can leave this pointer null, so code that uses the collection still
    // has to test it, as the copying constructor does.
    DB_ASSERT(logonProperties != nullptr, "logonProperties != NULL");
}

// Delegates to the default constructor first, so a null source gives a usable default record and a
// field the source is too short to hold keeps its default.
DbLogonInfo::DbLogonInfo(const DbLogonInfo* other) : DbLogonInfo()
{
    if (!other) return;
    if (other->logonProperties && logonProperties) {
        // The default constructor has already made an empty collection; it must be released before
        // the pointer is replaced by the copy, or it would leak.
        delete logonProperties;
        logonProperties = new (std::nothrow) DbPropertyCollection(other->logonProperties);
        DB_ASSERT(logonProperties != nullptr, "logonProperties != NULL");
    }
    // One check on ownsData guards the reads of data and dataLength as well. The copy always gets
    // its own block and keeps ownsData at 1 from the defaults, whatever the source's flag says, so
    // its destructor frees the copy and not the source's block.
    if (SOURCE_COVERS(other, ownsData)) {
        data = CopyBlock(other->data, other->dataLength);
        if (data) dataLength = other->dataLength;
    }
    // A source that reaches this field gives the copy a DbValue even when its own token is null;
    // only a shorter source, or a failed allocation, leaves token null.
    if (SOURCE_COVERS(other, token)) token = other->token ? new (std::nothrow) DbValue(*other->token) : new (std::nothrow) DbValue;
}

DbLogonInfo::~DbLogonInfo()
{
    delete logonProperties;
    // With ownsData at 0 the record merely points at a block that belongs to someone else, so the
    // block must be left alone here.
    if (ownsData) delete[] data;
    delete token;
    token = nullptr;
}

// ---- DbLogonOptions

DbLogonOptions::DbLogonOptions()
    : size(sizeof(DbLogonOptions)), asyncExecution(0), option2(0), option3(0), option4(0), option5(0), option6(0)
{
}

// Starts from all-zero options and takes over asyncExecution, option2 and option3, each under its
// own size check. The options from option4 to option6 are not read from the source and stay 0 in
// the copy.
DbLogonOptions::DbLogonOptions(const DbLogonOptions* other) : DbLogonOptions()
{
    if (!other) return;
    // Only the words the source's size covers: a short host record is never
    // read past its end.
    if (SOURCE_COVERS(other, asyncExecution)) asyncExecution = other->asyncExecution;
    if (SOURCE_COVERS(other, option2)) option2 = other->option2;
    if (SOURCE_COVERS(other, option3)) option3 = other->option3;
}
