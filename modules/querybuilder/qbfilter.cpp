// Recordset filter criteria from selection trees, and the splitting of
// qualified table names.
//
// The criteria grammar joins comparisons "[name] op value" with AND and OR,
// but a group of clauses joined by OR cannot be joined by AND to another
// clause, and it has neither NOT nor IN nor BETWEEN. A tree is therefore
// brought into a disjunction of conjunctions, and the operators the grammar
// lacks are written as the comparisons they stand for.
#include <cstring>

#include "dbcommon/dbdatetime.h"
#include "qbsql.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbquerycodes.h"

namespace qb {

namespace {

// A larger disjunction is refused: it would grow without bound for trees of
// ANDs over ORs.
constexpr size_t MAX_FILTER_TERMS = 4096;
// The root of a tree counts as depth 0, so node() accepts depths up to 200 and refuses a node at
// 201.
constexpr int MAX_DEPTH = 200;

// OR of ANDs; no conjunction is false, an empty conjunction true.
using Conjunction = std::vector<std::u16string>;
using Disjunction = std::vector<Conjunction>;

// Wraps one finished comparison as the smallest disjunction, [[term]], so that leaves can be
// passed to And() and Or() like any larger operand.
Disjunction Single(std::u16string term)
{
    return Disjunction{Conjunction{std::move(term)}};
}

// Distributes AND over OR: each conjunction of `a` is joined with each of `b`, so (p OR q) AND (r
// OR s) becomes pr, ps, qr, qs. An empty operand (false) gives an empty result, and [[]] (true)
// leaves the other operand as it was.
Disjunction And(const Disjunction& a, const Disjunction& b)
{
    // The size is tested before anything is built. Both operands come from Single(), And() or Or()
    // and so hold at most 4096 conjunctions, which keeps the product far from overflow. Twelve
    // ANDed two-way ORs just fit with 4096; a thirteenth would need 8192 and is refused.
    if (a.size() * b.size() > MAX_FILTER_TERMS)
        Refuse(DbErr_NotSupported, u"The selection is too complex to be written as a filter.");
    Disjunction out;
    for (const auto& x : a) {
        for (const auto& y : b) {
            Conjunction both = x;
            both.insert(both.end(), y.begin(), y.end());
            out.push_back(std::move(both));
        }
    }
    return out;
}

// Takes `a` by value so that loops can move their accumulator in rather than copy it each round.
// An empty `a` is false and adds nothing, which makes it the right start for a chain of ORs.
Disjunction Or(Disjunction a, const Disjunction& b)
{
    if (a.size() + b.size() > MAX_FILTER_TERMS)
        Refuse(DbErr_NotSupported, u"The selection is too complex to be written as a filter.");
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns a tree into filter text in two stages: node() and leaf() build the disjunction, then
// write() prints it. The dialect supplies only the quote characters of field names; values are
// written the same way for each data source.
class FilterWriter {
public:
    explicit FilterWriter(const Dialect& dialect) : d_(dialect) {}

    std::u16string write(const DbSelectionNode* tree)
    {
        const Disjunction all = node(tree, 0);
        // An empty disjunction is false, for example an OR node without children or an empty 'in
        // list'. It must not become an empty text, because that stands for every record.
        if (all.empty()) Refuse(DbErr_NotSupported, u"A selection that selects no record cannot be written as a filter.");
        for (const auto& conjunction : all) {
            // One conjunction without terms is true and makes the whole OR true, whatever the
            // other conjunctions say. All of them are looked at before any text is written.
            if (conjunction.empty()) return u"";  // selects every record
        }
        std::u16string text;
        for (const auto& conjunction : all) {
            std::u16string group;
            for (const auto& term : conjunction) group += (group.empty() ? u"" : u" AND ") + term;
            // Parentheses are written only where both operators occur, as in "[a] = 1 OR ([b] = 2
            // AND [c] = 3)". A lone conjunction and single terms stay bare.
            if (all.size() > 1 && conjunction.size() > 1) group = u"(" + group + u")";
            text += (text.empty() ? u"" : u" OR ") + group;
        }
        return text;
    }

private:
    // Expands a subtree bottom-up into a disjunction. A missing or empty node is true: it drops
    // out of an AND, but under an OR it makes the whole OR select every record.
    Disjunction node(const DbSelectionNode* n, int depth)
    {
        if (depth > MAX_DEPTH) Refuse(DbErr_NotSupported, u"The selection nests too deeply.");
        if (!n) return Disjunction{Conjunction{}};
        switch (n->kind) {
        case DbSelectionNodeKind_Empty:
        case DbSelectionNodeKind_None: return Disjunction{Conjunction{}};
        case DbSelectionNodeKind_Leaf:
            if (!n->leaf) Refuse(DbErr_InvalidArgument, u"A comparison node has no leaf.");
            return leaf(*n->leaf);
        case DbSelectionNodeKind_And: {
            // Starts from true, the neutral operand of And(), so an AND node without children
            // selects every record. A null child array counts as no children.
            Disjunction out{Conjunction{}};
            for (uint32_t i = 0; n->children && i < n->nChildren; ++i) out = And(out, node(n->children[i], depth + 1));
            return out;
        }
        case DbSelectionNodeKind_Or: {
            // Starts from false, the neutral operand of Or(). Starting from true here would leave
            // an empty conjunction in the result, and each OR would then select every record.
            Disjunction out;
            for (uint32_t i = 0; n->children && i < n->nChildren; ++i) out = Or(std::move(out), node(n->children[i], depth + 1));
            return out;
        }
        default: Refuse(DbErr_NotSupported, u"Selection node kind " + std::u16string(1, u'0' + (n->kind & 7)) + u" is not known.");
        }
    }

    // Writes a field as its quoted name alone, without its table. A missing or empty name is
    // refused because the grammar has no comparison without a field.
    std::u16string name(const DbFieldInfo* field) const
    {
        if (!field || !field->name || !field->name[0]) Refuse(DbErr_InvalidArgument, u"A filter field has no name.");
        const std::u16string_view text = field->name;
        // A dialect without a quote prefix falls back to brackets, as in [Total]; otherwise its
        // own pair of characters is used.
        const char16_t open = d_.quotePrefix ? d_.quotePrefix : u'[';
        const char16_t close = d_.quotePrefix ? d_.quoteSuffix : u']';
        // The criteria parser ends a bracketed name at its first closing bracket.
        if (text.find(close) != std::u16string_view::npos)
            Refuse(DbErr_NotSupported, u"The field name '" + std::u16string(text) + u"' cannot be written in a filter.");
        return open + std::u16string(text) + close;
    }

    // Writes one value in the syntax of the criteria grammar, which differs from SQL for booleans
    // and dates. A null pointer and a null value both become NULL; lists, ranges and references
    // are refused here.
    std::u16string literal(const DbValue* value) const
    {
        if (!value || value->isNull()) return u"NULL";
        if (value->valueKind != DbValueKind_Single)
            Refuse(DbErr_NotSupported, u"A filter compares with single values only.");
        switch (value->valueType) {
        case stringValue:
        case memoValue: {
            std::u16string out = u"'";
            for (const WCHAR* p = static_cast<const WCHAR*>(value->payload); *p; ++p) {
                // An apostrophe is doubled so that it does not end the literal: it's becomes
                // 'it''s'.
                if (*p == u'\'') out += u'\'';
                out += *p;
            }
            return out + u"'";
        }
        case booleanValue: {
            uint16_t flag = 0;
            // The flag is copied out of the untyped payload as two bytes, which asks nothing of
            // the payload's alignment. Any non-zero value counts as true.
            std::memcpy(&flag, value->payload, sizeof flag);
            return flag ? u"'True'" : u"'False'";
        }
        case dateValue:
        case datetimeValue: {
            DbDateTime moment;
            std::memcpy(&moment, value->payload, sizeof moment);
            // A negative time of day is replaced by midnight, and fractions of a second are
            // dropped because the text written below ends at whole seconds.
            if (moment.secondsOfDay < 0) moment.secondsOfDay = 0;
            moment.nanoseconds = 0;
            // The copy is typed as a datetime even when the value was a plain date, so both types
            // yield a text with a time part.
            DbValue copy(datetimeValue, &moment, 1);
            Dialect iso;
            iso.family = Family::SQLite;  // 'yyyy-mm-dd hh:mm:ss'
            std::u16string text = ValueLiteral(iso, &copy);
            // The first and last characters are the apostrophes of the SQL literal; they are cut
            // off and '#' put in their place, giving #yyyy-mm-dd hh:mm:ss#.
            return u"#" + text.substr(1, text.size() - 2) + u"#";
        }
        case timeValue:
        case blobValue:
        case interfaceValue:
            Refuse(DbErr_NotSupported, u"A filter cannot compare with a value of type " +
                                           std::u16string(value->valueType == timeValue ? u"time" : u"binary") + u".");
        default: {
            // A default Dialect is used rather than d_, so the number's text does not depend on
            // the data source the filter is for.
            Dialect plain;
            return ValueLiteral(plain, value);  // numbers
        }
        }
    }

    // Turns one comparison into a disjunction. As the grammar has no NOT, the negation flag is
    // worked into the operator itself, or into the choice between AND and OR for lists and ranges.
    Disjunction leaf(const DbSelectionLeaf& l) const
    {
        const std::u16string field = name(l.field);
        const bool negated = (l.comparison & DbSelectionOp_Not) != 0;
        const uint32_t base = l.comparison & DB_SELECTION_OP_BASE_MASK;
        // The code is a base operator plus the Not flag. Any other bit is refused, since ignoring
        // it would write a different comparison from the one asked for.
        if ((l.comparison & ~(DbSelectionOp_Not | DB_SELECTION_OP_BASE_MASK)) != 0)
            Refuse(DbErr_NotSupported, u"A comparison operator is not known.");
        const DbValue* value = l.value;
        if (value && (value->valueKind == DbValueKind_FieldReference || value->valueKind == DbValueKind_ParameterReference))
            Refuse(DbErr_NotSupported, u"A filter compares with values only, not with fields or parameters.");
        const bool noValue = !value || value->isNull();
        auto compare = [&](const char16_t* op, const DbValue* v) { return field + op + literal(v); };
        static const char16_t* OPS[] = {u" < ", u" <= ", u" > ", u" >= "};
        // Holds the opposite of the operator at the same index in OPS. Both tables are indexed by
        // the distance from DbSelectionOp_Less, so the four ordering operators must stay
        // consecutive and in this order. Negated 'greater or equal' has index 3 and becomes " < ".
        static const char16_t* NEGATED_OPS[] = {u" >= ", u" > ", u" <= ", u" < "};

        switch (base) {
        case DbSelectionOp_IsNull: return Single(field + (negated ? u" <> NULL" : u" = NULL"));
        case DbSelectionOp_Equal:
            // Equality with a missing or null value is written as the null test, the same text
            // that IsNull gives.
            if (noValue) return Single(field + (negated ? u" <> NULL" : u" = NULL"));
            return Single(compare(negated ? u" <> " : u" = ", value));
        case DbSelectionOp_Less:
        case DbSelectionOp_LessOrEqual:
        case DbSelectionOp_Greater:
        case DbSelectionOp_GreaterOrEqual:
            if (noValue) Refuse(DbErr_InvalidArgument, u"An ordering comparison has no value to compare with.");
            return Single(compare((negated ? NEGATED_OPS : OPS)[base - DbSelectionOp_Less], value));
        case DbSelectionOp_Like:
        case DbSelectionOp_StartsWith: {
            if (negated) Refuse(DbErr_NotSupported, u"A filter cannot say 'not like'.");
            if (noValue || value->valueKind != DbValueKind_Single ||
                (value->valueType != stringValue && value->valueType != memoValue))
                Refuse(DbErr_InvalidArgument, u"A pattern comparison needs a text.");
            std::u16string text = static_cast<const WCHAR*>(value->payload);
            const bool startsWith = base == DbSelectionOp_StartsWith;
            // The criteria parser knows "*" and "%" at the ends only, and no
            // one-character wildcard.
            std::u16string core = text;
            // For 'starts with' the text is literal and the trailing wildcard is added. For 'like'
            // the wildcards are peeled off the ends: "%abc%" leaves "abc" with both flags set,
            // while "%abc" is refused. A lone "%" leaves an empty core with only the leading flag
            // and is accepted.
            bool lead = false, trail = startsWith;
            if (!startsWith) {
                lead = !core.empty() && core.front() == u'%';
                if (lead) core.erase(0, 1);
                trail = !core.empty() && core.back() == u'%';
                if (trail) core.pop_back();
                if (lead && !trail && !core.empty())
                    Refuse(DbErr_NotSupported, u"A filter pattern may have a leading wildcard only with a trailing one.");
            }
            // What is left must be plain text. An underscore is a wildcard in a 'like' pattern and
            // so refused there, but in 'starts with' it is an ordinary character and may stay.
            if (core.find_first_of(startsWith ? u"*%" : u"*%_") != std::u16string::npos)
                Refuse(DbErr_NotSupported, u"The pattern '" + text + u"' cannot be written in a filter.");
            std::u16string pattern = (lead ? u"%" : u"") + core + (trail ? u"%" : u"");
            DbValue patternValue(stringValue, pattern.data(), 1);
            return Single(field + u" LIKE " + literal(&patternValue));
        }
        case DbSelectionOp_InList: {
            if (!value || value->valueKind != DbValueKind_List)
                Refuse(DbErr_InvalidArgument, u"'in list' compares with a list of values.");
            const auto* list = static_cast<const DbValueList*>(value->payload);
            // 'In' starts from false and ORs equalities; 'not in' starts from true and ANDs
            // inequalities, so not in (1, 2) becomes [f] <> 1 AND [f] <> 2. An empty or missing
            // list therefore selects no record, or every record when negated.
            Disjunction out = negated ? Disjunction{Conjunction{}} : Disjunction{};
            for (uint32_t i = 0; list && list->values && i < list->count; ++i) {
                const DbValue* item = list->values[i];
                const bool nullItem = !item || item->isNull();
                const std::u16string term =
                    nullItem ? field + (negated ? u" <> NULL" : u" = NULL") : compare(negated ? u" <> " : u" = ", item);
                out = negated ? And(out, Single(term)) : Or(std::move(out), Single(term));
            }
            return out;
        }
        case DbSelectionOp_Between: {
            const auto [range, hasStart, hasEnd] = CheckedRange(value);
            // A range is an AND of its ends, its negation an OR of the opposite ends. From 1
            // inclusive to 5 exclusive gives [f] >= 1 AND [f] < 5; negated it gives [f] < 1 OR [f]
            // >= 5. An open end adds no term.
            Disjunction out = negated ? Disjunction{} : Disjunction{Conjunction{}};
            if (hasStart) {
                const auto term = negated ? compare(range->includeStart ? u" < " : u" <= ", range->startValue)
                                          : compare(range->includeStart ? u" >= " : u" > ", range->startValue);
                out = negated ? Or(std::move(out), Single(term)) : And(out, Single(term));
            }
            if (hasEnd) {
                const auto term = negated ? compare(range->includeEnd ? u" > " : u" >= ", range->endValue)
                                          : compare(range->includeEnd ? u" <= " : u" < ", range->endValue);
                out = negated ? Or(std::move(out), Single(term)) : And(out, Single(term));
            }
            return out;
        }
        default: Refuse(DbErr_NotSupported, u"A comparison operator is not known.");
        }
    }

    // Held by reference, so the dialect must outlive the writer.
    const Dialect& d_;
};

}  // namespace

// An empty result means that no filter is needed. A selection that matches nothing, or that the
// grammar cannot express, ends in Refuse() instead of an approximate filter.
std::u16string BuildFilter(const Dialect& dialect, const DbSelectionNode* tree)
{
    return FilterWriter(dialect).write(tree);
}

// Returns the qualifiers outermost first, with quotes removed, and puts the last part in `table`.
// With '.' as separator, db.dbo.t gives {db, dbo} and t. A null name is treated as an empty one
// and refused.
std::vector<std::u16string> SplitQualifiedName(const Dialect& dialect, const WCHAR* qualifiedName, std::u16string& table)
{
    const std::u16string_view text = qualifiedName ? qualifiedName : u"";
    if (text.empty()) Refuse(DbErr_InvalidArgument, u"The qualified name is empty.");
    struct Piece {
        std::u16string text;
        char16_t separatorAfter = 0;
    };
    // Begins with one empty piece, so back() is valid from the first character on. Each separator
    // opens a further piece, so a..b gives three pieces with an empty one in the middle.
    std::vector<Piece> pieces(1);
    const char16_t prefix = dialect.quotePrefix, suffix = dialect.quoteSuffix;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A quote opens a quoted part only at the start of a piece; later in a piece it is an
        // ordinary character. Separators inside the quotes do not split the name.
        if (prefix && c == prefix && pieces.back().text.empty()) {
            // A quoted part: the suffix doubled inside stands for itself.
            size_t j = i + 1;
            std::u16string part;
            for (;; ++j) {
                if (j >= text.size()) Refuse(DbErr_InvalidArgument, u"A quoted part of the name '" + std::u16string(text) + u"' is not closed.");
                if (text[j] == suffix) {
                    // With brackets as quotes, [a]]b] yields a]b: the first of the doubled
                    // characters is kept and the second skipped. A suffix standing alone ends the
                    // part.
                    if (j + 1 < text.size() && text[j + 1] == suffix) {
                        part += suffix;
                        ++j;
                        continue;
                    }
                    break;
                }
                part += text[j];
            }
            pieces.back().text = part;
            // Leaves i on the closing quote; the loop's increment then moves to the separator that
            // must follow, or to the end of the text.
            i = j;
            if (i + 1 < text.size() && text[i + 1] != dialect.catalogSeparator && text[i + 1] != dialect.schemaSeparator)
                Refuse(DbErr_InvalidArgument, u"The name '" + std::u16string(text) + u"' has text after a quoted part.");
            continue;
        }
        if (c == dialect.catalogSeparator || c == dialect.schemaSeparator) {
            pieces.back().separatorAfter = c;
            pieces.emplace_back();
            continue;
        }
        pieces.back().text += c;
    }
    std::vector<std::u16string> qualifiers;
    std::u16string catalogAtEnd;
    // A catalog written last follows the table after the catalog separator.
    if (dialect.catalogLocation == 2 && dialect.catalogSeparator != dialect.schemaSeparator && pieces.size() >= 2 &&
        pieces[pieces.size() - 2].separatorAfter == dialect.catalogSeparator) {
        // With '.' and '@' as separators, s.t@c arrives here as s, t and c. Taking c off first
        // leaves the table as the last piece, where the code below expects it.
        catalogAtEnd = pieces.back().text;
        pieces.pop_back();
    }
    // The limit counts the table itself: two parts allow one qualifier, three allow two. Location
    // 0 leaves no room for a catalog part.
    const size_t limit = dialect.catalogLocation == 0 ? 2 : 3;
    if (pieces.size() + (catalogAtEnd.empty() ? 0 : 1) > limit)
        Refuse(DbErr_InvalidArgument, u"The name '" + std::u16string(text) + u"' has more qualifiers than the data source uses.");
    table = pieces.back().text;
    if (table.empty()) Refuse(DbErr_InvalidArgument, u"The name '" + std::u16string(text) + u"' has no table part.");
    if (!catalogAtEnd.empty()) {
        // The catalog goes first although it was written last, so s.t@c returns {c, s}. For t@c an
        // empty second entry is added, giving {c, ""}, so the count still shows that the first
        // entry is a catalog.
        qualifiers.push_back(catalogAtEnd);
        // A catalog written last is one even without a schema before it.
        if (pieces.size() == 1) qualifiers.emplace_back();
    }
    for (size_t i = 0; i + 1 < pieces.size(); ++i) qualifiers.push_back(pieces[i].text);
    return qualifiers;
}

}  // namespace qb
