// The logon records the host and the driver exchange: the logon with its
// properties, the options of matching two logons and of logging on.
// Each record begins with its own size; see dbrecords.h for the rules of
// copies and ownership.
#pragma once

#include "win32/wintypes.h"

#include "vxdb_shared/dbproperty.h"
#include "vxdb_shared/dbvalue.h"

#ifndef __cplusplus
typedef struct DbLogonInfo DbLogonInfo;
typedef struct DbMatchLogonOptions DbMatchLogonOptions;
typedef struct DbLogonOptions DbLogonOptions;
#endif

struct DbLogonInfo {
    uint32_t size;
    uint32_t reserved0_;
    DbPropertyCollection* logonProperties;
    uint8_t* data;  // bytes the host attaches to the logon
    uint32_t dataLength;
    uint16_t ownsData;  // not 0: freeing the record frees the block
    uint16_t reserved1_;
    DbValue* token;

#ifdef __cplusplus
    DbLogonInfo();
    explicit DbLogonInfo(const DbLogonInfo* other);
    DbLogonInfo(const DbLogonInfo&) = delete;
    DbLogonInfo& operator=(const DbLogonInfo&) = delete;
    ~DbLogonInfo();
#endif
};
static_assert(sizeof(DbLogonInfo) == 40);
static_assert(offsetof(DbLogonInfo, size) == 0);
static_assert(offsetof(DbLogonInfo, logonProperties) == 8);
static_assert(offsetof(DbLogonInfo, data) == 16);
static_assert(offsetof(DbLogonInfo, dataLength) == 24);
static_assert(offsetof(DbLogonInfo, ownsData) == 28);
static_assert(offsetof(DbLogonInfo, token) == 32);

// How DbMatchLogonInfo compares two logons; nothing past the flag is read.
struct DbMatchLogonOptions {
    uint32_t size;
    uint16_t matchAuthenticationProps;  // not 0: the authentication properties must match too
    uint16_t reserved_;
};
static_assert(sizeof(DbMatchLogonOptions) == 8);
static_assert(offsetof(DbMatchLogonOptions, size) == 0);
static_assert(offsetof(DbMatchLogonOptions, matchAuthenticationProps) == 4);

struct DbLogonOptions {
    uint32_t size;
    uint16_t asyncExecution;  // open the connection asynchronously
    uint16_t option2;
    uint16_t option3;
    uint16_t option4;
    uint16_t option5;
    uint16_t option6;

#ifdef __cplusplus
    DbLogonOptions();
    explicit DbLogonOptions(const DbLogonOptions* other);
#endif
};
static_assert(sizeof(DbLogonOptions) == 16);
static_assert(offsetof(DbLogonOptions, size) == 0);
static_assert(offsetof(DbLogonOptions, asyncExecution) == 4);
static_assert(offsetof(DbLogonOptions, option2) == 6);
static_assert(offsetof(DbLogonOptions, option3) == 8);
static_assert(offsetof(DbLogonOptions, option4) == 10);
static_assert(offsetof(DbLogonOptions, option5) == 12);
static_assert(offsetof(DbLogonOptions, option6) == 14);
