// Logons whose data is a file kept in the repository service: the file of
// one repository object is copied into a temporary data file; and the logon
// token of the repository session.
#pragma once

#include <cstdint>

#include "repository/repository.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dbrecords.h"

// Copies the file of the object with that identifier to `path`: 0, 12 for a
// token value that is no session manager, 11 for anything else that fails.
uint32_t WriteRepositoryDataFile(const TamLib500::SWCharString& path, const DbLogonInfo* logonInfo,
                                 const TamLib500::SWCharString& objectId);

// The host's session manager (the logon's token value) or a new one.
uint32_t GetRepositorySessionManager(IRepositorySessionManager** manager, const DbLogonInfo* logonInfo);

// Success with a file when exactly one object with exactly one file has the
// identifier; the caller releases the file.
HRESULT FindRepositoryObjectFile(IRepositoryFile** file, IRepositorySessionManager* manager,
                                 const TamLib500::SWCharString& objectId);

uint32_t CopyRepositoryFileTo(const TamLib500::SWCharString& path, IRepositoryFile* file);

// The current repository session's logon token; empty on any failure.
TamLib500::SWCharString GetKeystoneLogonToken(const DbValue* token);
