#include "adodb/connstr.h"

#include "adodb/cursor.h"
#include "tamlib/strconv.h"

namespace adocore {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Returns a view into the same buffer, so the original text must outlive it. Text of blanks alone
// gives an empty view.
std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void Bad(const std::u16string& why)
{
    throw EngineError(adErrInvalidArgument, u"The connection string is not valid: " + why);
}

// Whether the value, written as it stands, reads back as itself and as
// nothing more: no quote, no blank at either end, and no ";" or brace unless
// the whole value is one balanced braced value (an ODBC braced value).
bool ReadsBackUnquoted(std::u16string_view value)
{
    if (value.empty())
        return true;
    if (IsBlank(value.front()) || IsBlank(value.back()) || value.find_first_of(u"\"'") != std::u16string_view::npos)
        return false;
    if (value.find_first_of(u";{}") == std::u16string_view::npos)
        return true;
    if (value.front() != u'{' || value.back() != u'}')
        return false;
    // Counted as the reader counts: the first brace closes at the last character.
    int braces = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == u'{')
            ++braces;
        else if (value[i] == u'}' && braces > 0)
            --braces;
        if (braces == 0 && i + 1 < value.size())
            return false;
    }
    return braces == 0;
}

}  // namespace

// Each turn of the loop starts at the beginning of a segment and ends past its semicolon.
// "A=1;;B='it''s'" gives A with 1, skips the empty segment, and gives B with it's.
dbprov::ConnectionKeys ParseConnectionString(std::u16string_view text)
{
    dbprov::ConnectionKeys keys;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // key
        size_t keyStart = i;
        // The key ends at the first equals sign, so later ones belong to the value: "a=b=c" is key
        // a with value b=c.
        while (i < n && text[i] != u'=' && text[i] != u';')
            ++i;
        std::u16string_view key = Trim(text.substr(keyStart, i - keyStart));
        if (i >= n || text[i] == u';') {
            if (!key.empty())
                Bad(u"the part '" + std::u16string(key) + u"' has no '='.");
            ++i;
            continue;
        }
        if (key.empty())
            Bad(u"a value has no key.");
        ++i;  // '='
        // Blanks are skipped here so that a quote after them is still seen as the first character
        // of the value.
        while (i < n && IsBlank(text[i]))
            ++i;
        std::u16string value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const char16_t q = text[i++];
            for (;;) {
                if (i >= n)
                    Bad(u"the value of '" + std::u16string(key) + u"' has no closing quote.");
                if (text[i] == q) {
                    // Two quotes in a row stand for one inside the value; a single one ends it.
                    if (i + 1 < n && text[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            while (i < n && IsBlank(text[i]))
                ++i;
            if (i < n && text[i] != u';')
                Bad(u"text follows the quoted value of '" + std::u16string(key) + u"'.");
        } else {
            size_t start = i;
            // Counts open braces. In "Driver={X;Y};Z=1" the first semicolon is met at depth 1 and
            // kept, the second at depth 0 and ends the value. A stray closing brace is ignored, so
            // the count cannot go below zero.
            int braces = 0;
            while (i < n && (braces > 0 || text[i] != u';')) {
                if (text[i] == u'{')
                    ++braces;
                else if (text[i] == u'}' && braces > 0)
                    --braces;
                ++i;
            }
            value = Trim(text.substr(start, i - start));
        }
        keys.items.emplace_back(std::u16string(key), std::move(value));
        if (i < n)
            ++i;  // ';'
    }
    return keys;
}

std::u16string FormatConnectionString(const dbprov::ConnectionKeys& keys)
{
    std::u16string out;
    for (const auto& [key, value] : keys.items) {
        if (!out.empty())
            out += u';';
        out += key;
        out += u'=';
        if (ReadsBackUnquoted(value)) {
            out += value;
            continue;
        }
        const char16_t q = value.find(u'"') != std::u16string::npos && value.find(u'\'') == std::u16string::npos
                               ? u'\''
                               : u'"';
        out += TamLib500::QuoteDoubling(value, q, q);
    }
    return out;
}

// Compares the whole key without regard to case. Blanks around it would prevent a match, but keys
// from ParseConnectionString are already trimmed.
bool IsPasswordKey(std::u16string_view key)
{
    return TamLib500::EqualsNoCase(key, u"Password") || TamLib500::EqualsNoCase(key, u"Pwd");
}

std::u16string WithoutPasswordAttributes(std::u16string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        while (i < text.size() && text[i] != u'=' && text[i] != u';')
            ++i;
        const std::u16string_view key = Trim(text.substr(start, i - start));
        if (i < text.size() && text[i] == u'=') {
            ++i;
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            if (i < text.size() && text[i] == u'{') {
                // A braced value ends at the first "}" that is not doubled.
                for (++i; i < text.size(); ++i) {
                    if (text[i] != u'}')
                        continue;
                    if (i + 1 < text.size() && text[i + 1] == u'}') {
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
            }
            while (i < text.size() && text[i] != u';')
                ++i;
        }
        const size_t end = i;
        if (i < text.size())
            ++i;  // ';'
        if (IsPasswordKey(key))
            continue;
        if (!out.empty() && out.back() != u';')
            out += u';';
        out += text.substr(start, end - start);
    }
    return out;
}

// Each part is first reduced to its bare name and then quoted afresh. With [ and ] as quotes,
// dbo.my]t becomes [dbo].[my]]t], and [a.b].c becomes [a.b].[c].
std::u16string QuoteTableName(std::u16string_view name, std::u16string_view quote, std::u16string_view quoteSuffix,
                              std::u16string_view separator)
{
    // The suffix default must follow the quote default, since it copies it. Afterwards none of the
    // three is empty; an empty one would match everywhere and the scan would not advance.
    if (quote.empty() || quote == u" ")
        quote = u"\"";
    if (quoteSuffix.empty())
        quoteSuffix = quote;
    if (separator.empty())
        separator = u".";
    auto bad = [&](const char16_t* why) {
        throw EngineError(adErrInvalidArgument, std::u16string(u"The table name is not valid: ") + why);
    };
    name = Trim(name);
    if (name.empty())
        bad(u"it is empty.");
    std::u16string out;
    size_t i = 0;
    for (;;) {
        std::u16string part;
        if (name.substr(i, quote.size()) == quote) {
            // An already quoted part: its doubled suffixes stand for one.
            i += quote.size();
            for (;;) {
                if (i >= name.size())
                    bad(u"a quoted part has no closing quote.");
                if (name.substr(i, quoteSuffix.size()) == quoteSuffix) {
                    // The match just found puts i plus the suffix length within the name, so this
                    // substr cannot throw.
                    if (name.substr(i + quoteSuffix.size(), quoteSuffix.size()) == quoteSuffix) {
                        part += quoteSuffix;
                        i += 2 * quoteSuffix.size();
                        continue;
                    }
                    i += quoteSuffix.size();
                    break;
                }
                part += name[i++];
            }
        } else {
            size_t end = name.find(separator, i);
            if (end == std::u16string_view::npos)
                end = name.size();
            part = Trim(name.substr(i, end - i));
            i = end;
        }
        if (part.empty())
            bad(u"one of its dotted parts is empty.");
        out += quote;
        for (size_t k = 0; k < part.size();) {
            // Only the suffix is doubled, because only the suffix can end the identifier.
            if (part.compare(k, quoteSuffix.size(), quoteSuffix) == 0) {
                out += quoteSuffix;
                out += quoteSuffix;
                k += quoteSuffix.size();
            } else {
                out += part[k++];
            }
        }
        out += quoteSuffix;
        if (i >= name.size())
            break;
        // An unquoted part stops at a separator or at the end, so this can fail only after a
        // quoted part, as in [a]b.
        if (name.substr(i, separator.size()) != separator)
            bad(u"text follows a quoted part.");
        i += separator.size();
        // Catches a trailing separator, as in "dbo.".
        if (i >= name.size())
            bad(u"one of its dotted parts is empty.");
        out += separator;
    }
    return out;
}

}  // namespace adocore
