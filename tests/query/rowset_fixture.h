// Recordsets that a test opens itself on a SQLite file, to wrap in rowset
// handles without the execution export.
#pragma once

#include <string>
#include <vector>

#include "server_fixture.h"

namespace querytest {

class RecordsetFixture : public ServerFixture {
protected:
    void makeSqlite(const std::vector<std::string>& statements)
    {
        connection_ = openAdo(makeDatabase(Engine::SQLite, statements));
    }

    _RecordsetPtr open(const char* sql, CursorTypeEnum cursor)
    {
        _RecordsetPtr recordset;
        EXPECT_EQ(recordset.CreateInstance(u"ADODB.Recordset"), S_OK);
        recordset->Open(_variant_t(sql), _variant_t(static_cast<IDispatch*>(connection_)), cursor, adLockReadOnly,
                        adCmdText);
        return recordset;
    }

    _ConnectionPtr connection_;
};

}  // namespace querytest
