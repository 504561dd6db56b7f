// A text format whose markers "%1", "%2", ... are filled in the order of the
// `<<` arguments. Markers without an argument stay as they are; inserted texts
// are not scanned again.
#pragma once

#include <concepts>
#include <vector>

#include "tamlib/SWCharString.h"

namespace TamLib500 {

class SResString {
public:
    explicit SResString(const SWCharString& format, WCHAR marker = u'%') : format_(format), marker_(marker) {}

    SResString& operator<<(const SWCharString& text)
    {
        arguments_.push_back(text);
        return *this;
    }
    SResString& operator<<(const WCHAR* text) { return *this << SWCharString(text); }
    template <std::unsigned_integral T>
    SResString& operator<<(T number)
    {
        return *this << FormatUnsigned(number);
    }

    SWCharString str() const;
    operator SWCharString() const { return str(); }  // NOLINT: used where a text is expected

private:
    static SWCharString FormatUnsigned(unsigned long long number);

    SWCharString format_;
    WCHAR marker_;
    std::vector<SWCharString> arguments_;
};

}  // namespace TamLib500
