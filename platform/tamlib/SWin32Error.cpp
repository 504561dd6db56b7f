/*
 * Finds an error code in a fixed table of English texts and builds a text from the number when the
 * table has no entry for it.
 */
#include "tamlib/SWin32Error.h"

#include "tamlib/SWCharStringConv.h"

namespace TamLib500 {

namespace {

// The text points to a string literal, which lives as long as the program, so an entry owns
// nothing.
struct ErrorText {
    DWORD code;
    const char16_t* text;
};

// Built at compile time, so it is already filled when static initialisers elsewhere ask for a
// text. The lookup does not depend on the ascending order, but if a code were entered twice, the
// first entry would win.
constexpr ErrorText ERROR_TEXTS[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {50, u"The request is not supported."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {122, u"The data area passed to a system call is too small."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {183, u"Cannot create a file when that file already exists."},
    {193, u"The file is not a valid application."},
    {234, u"More data is available."},
    {259, u"No more data is available."},
    {1008, u"An attempt was made to reference a token that does not exist."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1114, u"A dynamic link library (DLL) initialization routine failed."},
    {1223, u"The operation was canceled by the user."},
    {1314, u"A required privilege is not held by the client."},
    {1326, u"The user name or password is incorrect."},
    {1331, u"This user can't sign in because this account is currently disabled."},
};

}  // namespace

SWCharString GetWin32Error(DWORD code)
{
    for (const auto& entry : ERROR_TEXTS) {
        if (entry.code == code) return SWCharString(entry.text);
    }
    // The cast selects the unsigned 32-bit overload, so a code with the top bit set prints as a
    // positive number: 0x80004005 gives "Unknown error 2147500037".
    return SWCharString(u"Unknown error ") + SWCharStringConv::ToString(static_cast<uint32_t>(code), 10);
}

}  // namespace TamLib500
