/*
 * Fills a format's numbered markers in one pass from left to right and copies everything else
 * through unchanged.
 */
#include "tamlib/SResString.h"

#include <string>

namespace TamLib500 {

SWCharString SResString::str() const
{
    const std::u16string& format = format_.str();
    std::u16string result;
    result.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        // Just one digit is read, so "%12" with one argument gives that argument followed by a
        // literal "2".
        if (format[i] == marker_ && i + 1 < format.size() && format[i + 1] >= u'1' && format[i + 1] <= u'9') {
            const size_t index = static_cast<size_t>(format[i + 1] - u'1');
            if (index < arguments_.size()) {
                result += arguments_[index].str();
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

SWCharString SResString::FormatUnsigned(unsigned long long number) { return FromUtf8(std::to_string(number)); }

}  // namespace TamLib500
