// What every verb's option parsing shares: operands after the options, and
// the check of a locale tag.
#include <cctype>
#include <cstddef>

#include "tamlib/SLocale.h"
#include "tamlib/strconv.h"
#include "verbs.h"

namespace vxdb {

bool TakeOperands(std::vector<std::string>& args, std::string& error)
{
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (args[i].size() > 1 && args[i][0] == '-') {
            error = "unknown option " + args[i];
            return false;
        }
        operands.push_back(args[i]);
    }
    args = std::move(operands);
    return true;
}

bool CheckLocaleTag(const std::string& tag, std::string& error)
{
    // Subtags of 1 to 8 letters or digits (the first letters only), joined by
    // "-" or "_".
    bool valid = !tag.empty();
    size_t length = 0, subtags = 0;
    for (const char c : tag + "-") {
        if (c == '-' || c == '_') {
            valid = valid && length >= 1 && length <= 8;
            length = 0;
            ++subtags;
        } else {
            valid = valid && (std::isalpha(static_cast<unsigned char>(c)) ||
                              (subtags > 0 && std::isdigit(static_cast<unsigned char>(c))));
            ++length;
        }
    }
    if (!valid) {
        error = "--locale wants a tag such as de-DE, not \"" + tag + "\"";
        return false;
    }
    // Unknown languages fall back to English (United States).
    const std::string language = tag.substr(0, tag.find_first_of("-_"));
    const bool english = language.size() == 2 && std::tolower(static_cast<unsigned char>(language[0])) == 'e' &&
                         std::tolower(static_cast<unsigned char>(language[1])) == 'n';
    if (!english &&
        TamLib500::SLocale::Rfc1766ToLcid(TamLib500::SWCharString(TamLib500::FromUtf8(tag))) == TamLib500::LCID_ENGLISH_US) {
        error = "--locale " + tag + ": not a language the driver knows";
        return false;
    }
    return true;
}

}  // namespace vxdb
