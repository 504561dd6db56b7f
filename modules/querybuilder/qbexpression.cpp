// The check that a host's expression text is one value expression, read with
// the quoting rules of the dialect's server: the text goes between the
// parentheses the query opens for it, so a statement separator, a comment or
// a closing parenthesis of its own would let it write SQL of its choosing.
#include "qbsql.h"
#include "tamlib/SWCharStringConv.h"

namespace qb {

namespace {

bool IsWordChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

[[noreturn]] void RefuseAt(size_t at, const std::u16string& what)
{
    Refuse(DbErr_InvalidArgument, u"The expression is not one value expression: " + what + u" at character " +
                                      TamLib500::SWCharStringConv::ToString(static_cast<int64_t>(at + 1), 10).str() +
                                      u".");
}

// Where a quoted section opened at `open` ends (the index of its closing
// character), by the section's own escapes; npos when it does not end.
struct Section {
    char16_t close;
    bool doubled;             // the closing character twice stands for itself
    bool backslashes;         // a backslash takes the character after it
    bool ambiguousBackslash;  // servers differ on backslashes: refuse one before the close
};

size_t SectionEnd(std::u16string_view text, size_t open, const Section& section)
{
    for (size_t i = open + 1; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (section.backslashes && c == u'\\') {
            ++i;
            continue;
        }
        if (c != section.close) continue;
        if (section.doubled && i + 1 < text.size() && text[i + 1] == section.close) {
            ++i;
            continue;
        }
        if (section.ambiguousBackslash) {
            size_t run = 0;
            while (i - run - 1 > open && text[i - run - 1] == u'\\') ++run;
            if (run % 2) RefuseAt(i, u"a backslash before a closing quote, which servers read differently");
        }
        return i;
    }
    return std::u16string_view::npos;
}

// The section that `c` opens in the dialect, if it opens one.
bool OpensSection(const Dialect& d, std::u16string_view text, size_t i, Section& section)
{
    const char16_t c = text[i];
    const bool sqlite = d.family == Family::SQLite;
    const bool brackets = sqlite || d.family == Family::SQLServer || d.family == Family::Sybase ||
                          d.family == Family::Access;
    if (c == u'\'') {
        // An E'' text of PostgreSQL takes backslash escapes.
        const bool escaped = d.family == Family::PostgreSQL && i > 0 && (text[i - 1] == u'E' || text[i - 1] == u'e') &&
                             (i == 1 || !IsWordChar(text[i - 2]));
        section = {u'\'', true, escaped, !sqlite && !escaped};
        return true;
    }
    if (c == u'"') {
        section = {u'"', true, false, !sqlite};
        return true;
    }
    if (d.quotePrefix && c == d.quotePrefix) {
        section = {d.quoteSuffix ? d.quoteSuffix : d.quotePrefix, true, false, false};
        return true;
    }
    if (sqlite && c == u'`') {
        section = {u'`', true, false, false};
        return true;
    }
    if (brackets && c == u'[') {
        section = {u']', !sqlite, false, false};
        return true;
    }
    if (d.family == Family::Access && c == u'#') {
        section = {u'#', false, false, false};
        return true;
    }
    return false;
}

// Characters that some server reads as a quote or a comment while the
// dialect's rules above do not: the text could mean something else there.
bool IsForeignQuote(const Dialect& d, std::u16string_view text, size_t i)
{
    const char16_t c = text[i];
    switch (d.family) {
    // A variable's name may take a bracketed suffix that runs over quotes.
    case Family::SQLite: return c == u'$' || c == u'@' || c == u'#' || c == u':';
    case Family::PostgreSQL: return c == u'$';  // dollar quoting, even right after a number
    case Family::Oracle:
        // q'[...]' texts end at a delimiter of their own choosing.
        if ((c == u'q' || c == u'Q') && i + 1 < text.size() && text[i + 1] == u'\'' &&
            (i == 0 || !IsWordChar(text[i - 1]) ||
             ((text[i - 1] == u'n' || text[i - 1] == u'N') && (i == 1 || !IsWordChar(text[i - 2])))))
            return true;
        break;
    default: break;
    }
    // An unknown server may quote with brackets or dollars too.
    const bool generic = d.family == Family::Generic;
    return c == u'`' || c == u'#' || (generic && (c == u'[' || c == u']' || c == u'$'));
}

}  // namespace

void CheckExpression(const Dialect& dialect, std::u16string_view text)
{
    std::u16string open;  // the brackets still open, innermost last
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        Section section{};
        if (OpensSection(dialect, text, i, section)) {
            const size_t end = SectionEnd(text, i, section);
            if (end == std::u16string_view::npos) RefuseAt(i, u"a quote that is not closed");
            i = end;
            continue;
        }
        if (IsForeignQuote(dialect, text, i)) RefuseAt(i, u"a quote or comment character of another server");
        const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c == u';') RefuseAt(i, u"a statement separator");
        if ((c == u'-' && next == u'-') || (c == u'/' && next == u'*')) RefuseAt(i, u"a comment");
        if (c == u'(' || c == u'{') {
            open += c;
        } else if (c == u')' || c == u'}') {
            if (open.empty() || open.back() != (c == u')' ? u'(' : u'{'))
                RefuseAt(i, u"a closing bracket without its opening one");
            open.pop_back();
        }
    }
    if (!open.empty()) RefuseAt(text.size() - 1, u"a bracket that is not closed");
}

}  // namespace qb
