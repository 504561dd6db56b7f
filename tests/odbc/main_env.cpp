/*
 * Registers the shared ODBC environment during static initialisation; GoogleTest then owns it.
 */
#include "odbc_fixture.h"

namespace odbctest {
OdbcEnvironment* OdbcEnvironment::instance =
    static_cast<OdbcEnvironment*>(::testing::AddGlobalTestEnvironment(new OdbcEnvironment));
}  // namespace odbctest
