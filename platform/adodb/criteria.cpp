// Filter criteria and Sort texts: parsed once, evaluated on the client's rows.
#include <charconv>
#include <cmath>
#include <optional>

#include "adodb/cursor.h"
#include "com/oleauto.h"
#include "tamlib/strconv.h"

namespace adocore {

namespace {

[[noreturn]] void Invalid(std::u16string why)
{
    throw EngineError(adErrInvalidArgument, u"Arguments are of the wrong type, are out of acceptable range, or are in "
                                            u"conflict with one another: " + why);
}

// How a column is compared. It decides both how Parser::value() reads the literal and which branch
// Node::eval() takes.
enum class Mode : uint8_t { Text, Number, Date };

// Booleans count as numbers, which is why value() accepts 'True' and 'False' for numeric columns.
// Types not listed are compared as text.
Mode ModeOf(DataTypeEnum t)
{
    switch (t) {
    case adSmallInt:
    case adInteger:
    case adSingle:
    case adDouble:
    case adCurrency:
    case adBoolean:
    case adDecimal:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adUnsignedSmallInt:
    case adUnsignedInt:
    case adBigInt:
    case adUnsignedBigInt:
    case adNumeric:
    case adVarNumeric: return Mode::Number;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
    case adFileTime: return Mode::Date;
    default: return Mode::Text;
    }
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Counts days in a calendar whose years begin in March, so that a leap day falls at the end of the
// year, and shifts the result to OLE day numbers. 1970-01-01 is taken as month 10 of year 1969:
// era 4, year 369 of the era, day 306 of the year, 135080 days into the era. 4 * 146097 + 135080
// is 719468, which cancels out and leaves 25569.
double DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // January and February belong to the preceding March-based year; the comparison subtracts 1
    // for them.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days before the month, counted from March: April has index 1 and gives (153 + 2) / 5 = 31.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<double>(era * 146097 + doe - 719468 + 25569);  // 1970-01-01 is OLE day 25569
}

// Accepts a number only if it makes up the whole text apart from surrounding spaces, so "12abc"
// gives nothing. from_chars ignores the locale, so the decimal separator is a point on every
// machine.
std::optional<double> ParseNumber(std::u16string_view t)
{
    std::string ascii;
    for (char16_t c : t) {
        // Tested before the cast to char, which would turn some other characters into digits.
        if (c > 0x7F)
            return std::nullopt;
        ascii += static_cast<char>(c);
    }
    size_t b = ascii.find_first_not_of(' '), e = ascii.find_last_not_of(' ');
    if (b == std::string::npos)
        return std::nullopt;
    ascii = ascii.substr(b, e - b + 1);
    // from_chars does not accept a leading plus sign.
    if (!ascii.empty() && ascii[0] == '+')
        ascii.erase(0, 1);
    double v;
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // A number beyond the range of a double, such as 1e999, sets ec and is rejected as well.
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return v;
}

// yyyy-mm-dd, yyyy/mm/dd or mm/dd/yyyy, then optionally hh:mm[:ss] [AM|PM].
std::optional<double> ParseDate(std::u16string_view t)
{
    // Numbers and separators are collected first and interpreted afterwards by how many numbers
    // there are: three for a date, five with hours and minutes, six with seconds. "2024-01-05
    // 14:30" gives 2024, 1, 5, 14 and 30.
    std::vector<int64_t> nums;
    std::vector<char16_t> seps;
    bool pm = false, am = false;
    size_t i = 0;
    while (i < t.size()) {
        char16_t c = t[i];
        if (c >= u'0' && c <= u'9') {
            int64_t v = 0;
            size_t digits = 0;
            // Nine digits at most go into one number, so v cannot overflow. A longer run of digits
            // continues as a further number.
            while (i < t.size() && t[i] >= u'0' && t[i] <= u'9' && digits < 9)
                v = v * 10 + (t[i++] - u'0'), ++digits;
            nums.push_back(v);
        } else if (c == u'-' || c == u'/' || c == u':') {
            seps.push_back(c);
            ++i;
        } else if (IsSpace(c)) {
            ++i;
        } else if (t.size() - i == 2 && TamLib500::EqualsNoCase(t.substr(i), u"PM")) {
            // Reached only with exactly two characters left, so a PM or AM followed by anything,
            // even a blank, is refused.
            pm = true, i += 2;
        } else if (t.size() - i == 2 && TamLib500::EqualsNoCase(t.substr(i), u"AM")) {
            am = true, i += 2;
        } else {
            return std::nullopt;
        }
    }
    if (nums.size() != 3 && nums.size() != 5 && nums.size() != 6)
        return std::nullopt;
    int64_t y, m, d;
    // With slashes, a third number above 31 can only be a year: 12/31/2024 is read month first,
    // while 2024/12/31 is read year first.
    if (seps.size() >= 2 && seps[0] == u'/' && nums[2] > 31)
        m = nums[0], d = nums[1], y = nums[2];
    else
        y = nums[0], m = nums[1], d = nums[2];
    int64_t h = nums.size() > 3 ? nums[3] : 0, mi = nums.size() > 4 ? nums[4] : 0, s = nums.size() > 5 ? nums[5] : 0;
    // 1 PM becomes 13 and 12 PM stays 12; below, 12 AM becomes 0.
    if (pm && h < 12)
        h += 12;
    if (am && h == 12)
        h = 0;
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Rejects months outside 1 to 12 before m - 1 is used as an index; the order of the tests
    // matters.
    if (m < 1 || m > 12 || d < 1 || d > mdays[m - 1] || h > 23 || mi > 59 || s > 59 || y < 100 || y > 9999)
        return std::nullopt;
    double day = DaysFromCivil(y, m, d);
    double frac = (h * 3600 + mi * 60 + s) / 86400.0;
    // In an OLE date the fraction is the time of day whatever the sign, so before day 0 it is
    // subtracted: 06:00 on 29 December 1899 is -1.25.
    return day >= 0 ? day + frac : day - frac;
}

}  // namespace

// A node of the parsed filter tree. And and Or nodes use only kids; a Compare node uses the
// remaining fields. Its operand is in text for LIKE and for text columns, otherwise in number,
// with dec beside it when exact is set.
struct Criteria::Node {
    enum class Type : uint8_t { And, Or, Compare };
    enum class Op : uint8_t { Eq, Ne, Lt, Le, Gt, Ge, Like, IsNull, NotNull };
    Type type = Type::Compare;
    std::vector<std::unique_ptr<Node>> kids;
    // Compare
    uint32_t column = 0;
    Op op = Op::Eq;
    Mode mode = Mode::Text;
    // Also holds dates, as OLE day numbers, and 1 or 0 for 'True' and 'False'.
    double number = 0;
    bool exact = false;  // dec holds the number literal exactly
    DECIMAL dec{};
    std::u16string text;  // folded to upper case for texts and LIKE
    // Both are set for '*x*' and neither for a pattern without wildcards, which must match the
    // whole text.
    bool likePrefix = false, likeContains = false;

    // Evaluates the tree recursively and stops at the first child that settles an And or Or. buf
    // is scratch space shared by the nodes; each comparison that needs it overwrites it, so
    // nothing may rely on its content afterwards.
    bool eval(const RowSet& rows, uint32_t row, std::u16string& buf) const
    {
        if (type == Type::And) {
            for (const auto& k : kids)
                if (!k->eval(rows, row, buf))
                    return false;
            return true;
        }
        if (type == Type::Or) {
            for (const auto& k : kids)
                if (k->eval(rows, row, buf))
                    return true;
            return false;
        }
        Cell c;
        rows.cell(row, column, c);
        bool isNull = c.kind == Cell::Kind::Null;
        if (op == Op::IsNull)
            return isNull;
        if (op == Op::NotNull)
            return !isNull;
        // A null satisfies none of the remaining operators, not even <>: the filter A <> 5 leaves
        // out rows where A is null.
        if (isNull)
            return false;
        int cmp;
        if (op == Op::Like || mode == Mode::Text) {
            // The literal was folded to upper case when it was parsed, so folding the cell the
            // same way makes the comparison ignore case. The order is that of the UTF-16 units,
            // not of a language.
            CellToText(c, buf);
            for (auto& ch : buf)
                ch = TamLib500::ToUpperChar(ch);
            if (op == Op::Like) {
                // Tested before likePrefix because a pattern with wildcards at both ends sets both
                // flags.
                if (likeContains)
                    return buf.find(text) != std::u16string::npos;
                if (likePrefix)
                    return buf.starts_with(text);
                return buf == text;
            }
            int r = buf.compare(text);
            cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else if (c.kind == Cell::Kind::Text8 || c.kind == Cell::Kind::Text16) {
            // A dynamically typed engine may hold a text in a numeric column.
            CellToText(c, buf);
            // The cell is parsed by the same functions as the literal. A text that is no number or
            // date differs from any literal, so it satisfies <> and nothing else.
            auto parsed = mode == Mode::Date ? ParseDate(buf) : ParseNumber(buf);
            if (!parsed)
                return op == Op::Ne;
            cmp = *parsed < number ? -1 : (*parsed > number ? 1 : 0);
        } else {
            Cell num;
            // A literal such as 12345678901234567890.12 has more digits than a double can hold, so
            // the decimal is handed over when there is one.
            if (exact) {
                num.kind = Cell::Kind::Decimal;
                num.dec = dec;
            } else {
                num.setDouble(number);
            }
            cmp = CompareCells(c, num);
        }
        switch (op) {
        case Op::Eq: return cmp == 0;
        case Op::Ne: return cmp != 0;
        case Op::Lt: return cmp < 0;
        case Op::Le: return cmp <= 0;
        case Op::Gt: return cmp > 0;
        case Op::Ge: return cmp >= 0;
        default: return false;
        }
    }
};

namespace {

using Node = Criteria::Node;

// Recursive descent parser with one method per level: expr() for OR, andGroup() for AND, term()
// for parentheses, clause() for a comparison and value() for its literal. They all advance the
// shared position i_. The text and the columns are only borrowed and must outlive the parser; the
// finished tree refers to neither.
class Parser {
public:
    Parser(std::u16string_view text, const std::vector<ColumnInfo>& columns) : t_(text), cols_(columns) {}

    std::unique_ptr<Node> parse()
    {
        auto n = expr();
        skip();
        // Text left over after a complete expression is an error: "A = 1 B = 2" stops at the B and
        // reports position 7, counted from 1.
        if (i_ != t_.size())
            Invalid(u"unexpected text at position " + Pos() + u" of the filter.");
        return n;
    }

private:
    std::u16string Pos() const
    {
        std::u16string s;
        for (char c : std::to_string(i_ + 1))
            s += static_cast<char16_t>(c);
        return s;
    }
    void skip()
    {
        while (i_ < t_.size() && IsSpace(t_[i_]))
            ++i_;
    }
    // Matches whole words only, so ORDER is not taken for OR, though a bracket, parenthesis, quote
    // or # may follow directly, as in AND(. On failure only blanks have been consumed, and the
    // caller can try something else.
    bool keyword(std::u16string_view kw)
    {
        skip();
        if (t_.size() - i_ < kw.size() || !TamLib500::EqualsNoCase(t_.substr(i_, kw.size()), kw))
            return false;
        size_t end = i_ + kw.size();
        if (end < t_.size() && !IsSpace(t_[end]) && t_[end] != u'(' && t_[end] != u'\'' && t_[end] != u'#' &&
            t_[end] != u'[')
            return false;
        i_ = end;
        return true;
    }

    // A single group is returned as it is, without an Or node around it. Redundant parentheses
    // thus leave no trace, and the type test in andGroup() sees the real node.
    std::unique_ptr<Node> expr()
    {
        std::vector<std::unique_ptr<Node>> groups;
        groups.push_back(andGroup());
        while (keyword(u"OR"))
            groups.push_back(andGroup());
        if (groups.size() == 1)
            return std::move(groups[0]);
        auto n = std::make_unique<Node>();
        n->type = Node::Type::Or;
        n->kids = std::move(groups);
        return n;
    }

    std::unique_ptr<Node> andGroup()
    {
        std::vector<std::unique_ptr<Node>> terms;
        terms.push_back(term());
        while (keyword(u"AND"))
            terms.push_back(term());
        if (terms.size() == 1)
            return std::move(terms[0]);
        // Refuses (A=1 OR B=2) AND C=3, while (A=1 AND B=2) OR C=3 is accepted. The test works on
        // node types, so it has to come after all terms are parsed.
        for (const auto& t : terms)
            if (t->type == Node::Type::Or)
                Invalid(u"a group of clauses joined by OR cannot be joined to another clause by AND.");
        auto n = std::make_unique<Node>();
        n->type = Node::Type::And;
        n->kids = std::move(terms);
        return n;
    }

    std::unique_ptr<Node> term()
    {
        skip();
        if (i_ < t_.size() && t_[i_] == u'(') {
            ++i_;
            // Counts the parentheses open at this moment, not their total, as it is lowered again
            // after each group. 64 levels pass and the 65th is refused, which bounds the recursion
            // here and in Node::eval().
            if (++depth_ > 64)
                Invalid(u"the filter nests too deeply.");
            auto n = expr();
            --depth_;
            skip();
            if (i_ >= t_.size() || t_[i_] != u')')
                Invalid(u"a parenthesis is not closed in the filter.");
            ++i_;
            return n;
        }
        return clause();
    }

    // A bracketed name may contain blanks and operators and ends at the first closing bracket. A
    // bare name also ends at an operator, so Price>5 needs no blanks.
    std::u16string fieldName()
    {
        skip();
        if (i_ >= t_.size())
            Invalid(u"a field name is missing in the filter.");
        std::u16string name;
        if (t_[i_] == u'[') {
            size_t close = t_.find(u']', i_ + 1);
            if (close == std::u16string_view::npos)
                Invalid(u"a bracketed field name is not closed in the filter.");
            name = t_.substr(i_ + 1, close - i_ - 1);
            i_ = close + 1;
        } else {
            size_t b = i_;
            while (i_ < t_.size() && !IsSpace(t_[i_]) && t_[i_] != u'<' && t_[i_] != u'>' && t_[i_] != u'=' &&
                   t_[i_] != u'(' && t_[i_] != u')' && t_[i_] != u'\'' && t_[i_] != u'#')
                ++i_;
            name = t_.substr(b, i_ - b);
        }
        if (name.empty())
            Invalid(u"a field name is missing at position " + Pos() + u" of the filter.");
        return name;
    }

    // The field is resolved to its column index now, so the tree fits only row sets with the same
    // column order. Column, mode and operator must be set before value() is called, because it
    // reads them.
    std::unique_ptr<Node> clause()
    {
        auto n = std::make_unique<Node>();
        std::u16string name = fieldName();
        int32_t col = FindColumn(cols_, name);
        if (col < 0)
            Invalid(u"the filter names the field '" + name + u"', which the recordset does not have.");
        n->column = static_cast<uint32_t>(col);
        n->mode = ModeOf(cols_[col].type);
        skip();
        auto at = [&](std::u16string_view s) {
            if (t_.substr(i_, s.size()) != s)
                return false;
            i_ += s.size();
            return true;
        };
        // The two-character operators come first; otherwise <= would be read as < and its equals
        // sign taken for the start of the value.
        if (at(u"<=")) n->op = Node::Op::Le;
        else if (at(u">=")) n->op = Node::Op::Ge;
        else if (at(u"<>")) n->op = Node::Op::Ne;
        else if (at(u"<")) n->op = Node::Op::Lt;
        else if (at(u">")) n->op = Node::Op::Gt;
        else if (at(u"=")) n->op = Node::Op::Eq;
        else if (keyword(u"LIKE")) n->op = Node::Op::Like;
        else Invalid(u"an operator (<, >, <=, >=, <>, = or LIKE) is missing after '" + name + u"' in the filter.");
        value(*n);
        return n;
    }

    // Reads the literal in the form it is written, then converts it to what the column's mode
    // needs. For NULL it replaces the operator chosen by clause() and stores no operand.
    void value(Node& n)
    {
        skip();
        if (i_ >= t_.size())
            Invalid(u"a value is missing at the end of the filter.");
        char16_t c = t_[i_];
        std::u16string lit;
        enum { Str, Date, Num } kind;
        if (c == u'\'' || c == u'"') {
            kind = Str;
            ++i_;
            for (;;) {
                if (i_ >= t_.size())
                    Invalid(u"a quoted text is not closed in the filter.");
                if (t_[i_] == c) {
                    if (i_ + 1 < t_.size() && t_[i_ + 1] == c) {
                        lit += c;
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                lit += t_[i_++];
            }
        } else if (c == u'#') {
            kind = Date;
            size_t close = t_.find(u'#', i_ + 1);
            if (close == std::u16string_view::npos)
                Invalid(u"a #date# is not closed in the filter.");
            lit = t_.substr(i_ + 1, close - i_ - 1);
            i_ = close + 1;
        } else {
            kind = Num;
            size_t b = i_;
            // A closing parenthesis ends the literal too, so (A=5) leaves it for term().
            while (i_ < t_.size() && !IsSpace(t_[i_]) && t_[i_] != u')')
                ++i_;
            lit = t_.substr(b, i_ - b);
            if (TamLib500::EqualsNoCase(lit, u"NULL")) {
                if (n.op == Node::Op::Eq) n.op = Node::Op::IsNull;
                else if (n.op == Node::Op::Ne) n.op = Node::Op::NotNull;
                else Invalid(u"NULL can only be compared with = or <> in the filter.");
                return;
            }
            // Unquoted words are refused for text columns as well. An unquoted number is allowed
            // there and is then compared as text.
            if (!ParseNumber(lit))
                Invalid(u"the value '" + lit + u"' in the filter is neither a number, a 'text' nor a #date#.");
        }
        if (n.op == Node::Op::Like) {
            if (kind != Str)
                Invalid(u"LIKE takes a quoted pattern in the filter.");
            auto wild = [](char16_t ch) { return ch == u'*' || ch == u'%'; };
            bool lead = !lit.empty() && wild(lit.front());
            // The length test keeps a lone * from counting as both ends. It is then only a leading
            // wildcard with an empty core, so it matches any text that is not null.
            bool trail = lit.size() > (lead ? 1u : 0u) && wild(lit.back());
            std::u16string core = lit.substr(lead ? 1 : 0);
            if (trail)
                core.pop_back();
            if (lead && !trail && !core.empty())
                Invalid(u"LIKE takes * or % only at the end of the pattern, or at both ends.");
            for (char16_t ch : core)
                if (wild(ch))
                    Invalid(u"LIKE takes * or % only at the end of the pattern, or at both ends.");
            // 'ab*' becomes a prefix test for AB and '*ab*' a search for AB anywhere; '*ab' and
            // 'a*b' were refused above.
            n.likeContains = lead;
            n.likePrefix = trail;
            lit = core;
        }
        if (n.op == Node::Op::Like || n.mode == Mode::Text) {
            // Folded once here, since eval() folds only the cell.
            for (auto& ch : lit)
                ch = TamLib500::ToUpperChar(ch);
            n.text = std::move(lit);
            return;
        }
        std::optional<double> v;
        // For a date column an unquoted number is taken as an OLE day number, while quoted and #
        // literals go through ParseDate.
        if (n.mode == Mode::Date)
            v = kind == Num ? ParseNumber(lit) : ParseDate(lit);
        else if (kind == Date)
            v = ParseDate(lit);
        else if (kind == Str && (TamLib500::EqualsNoCase(lit, u"True") || TamLib500::EqualsNoCase(lit, u"False")))
            v = TamLib500::EqualsNoCase(lit, u"True") ? 1.0 : 0.0;
        else
            v = ParseNumber(lit);
        if (!v)
            Invalid(u"the value '" + lit + u"' does not suit the type of the field '" + cols_[n.column].name +
                    u"' in the filter.");
        // Stored even when dec is exact, because eval() compares text cells with number. If the
        // conversion to DECIMAL fails, exact stays false and number is used throughout.
        n.number = *v;
        // Decimals of more digits than a double holds compare with the literal as written.
        if (n.mode == Mode::Number && kind == Num)
            n.exact = SUCCEEDED(VarDecFromStr(lit.c_str(), 0, 0, &n.dec));
    }

    std::u16string_view t_;
    const std::vector<ColumnInfo>& cols_;
    size_t i_ = 0;
    int depth_ = 0;
};

}  // namespace

// The parser is a temporary, so text and columns are needed only during construction. An invalid
// filter throws from here and no object comes into being.
Criteria::Criteria(std::u16string_view text, const std::vector<ColumnInfo>& columns)
    : root_(Parser(text, columns).parse())
{
}

// Defaulted below the definition of Node, where the complete type needed to destroy the tree is
// known.
Criteria::~Criteria() = default;
// The source object must not be used for matching after the move, because matches() follows root_
// without a test.
Criteria::Criteria(Criteria&&) noexcept = default;

bool Criteria::matches(const RowSet& rows, uint32_t row) const
{
    // Keeps its capacity from row to row, which saves an allocation for each text compared, and
    // being per thread it needs no lock.
    thread_local std::u16string buf;
    return root_->eval(rows, row, buf);
}

// Blank text gives no keys. "[Last Name] desc, Age" gives two keys in that order, the first
// descending and the second ascending by default. Field names are resolved to column indexes, as
// in the filter.
std::vector<SortKey> ParseSort(std::u16string_view text, const std::vector<ColumnInfo>& columns)
{
    std::vector<SortKey> keys;
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
    };
    skip();
    if (i == text.size())
        return keys;
    for (;;) {
        skip();
        std::u16string name;
        if (i < text.size() && text[i] == u'[') {
            size_t close = text.find(u']', i + 1);
            if (close == std::u16string_view::npos)
                Invalid(u"a bracketed field name is not closed in the sort.");
            name = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t b = i;
            // Unlike in a filter, only a comma or a blank ends a bare name here.
            while (i < text.size() && text[i] != u',' && !IsSpace(text[i]))
                ++i;
            name = text.substr(b, i - b);
        }
        if (name.empty())
            Invalid(u"a field name is missing in the sort.");
        int32_t col = FindColumn(columns, name);
        if (col < 0)
            Invalid(u"the sort names the field '" + name + u"', which the recordset does not have.");
        skip();
        bool desc = false;
        size_t b = i;
        // Stays empty when a comma or the end follows the name, and an empty direction means
        // ascending.
        while (i < text.size() && text[i] != u',' && !IsSpace(text[i]))
            ++i;
        std::u16string_view dir = text.substr(b, i - b);
        if (TamLib500::EqualsNoCase(dir, u"DESC"))
            desc = true;
        else if (!dir.empty() && !TamLib500::EqualsNoCase(dir, u"ASC"))
            Invalid(u"the sort direction '" + std::u16string(dir) + u"' is neither ASC nor DESC.");
        keys.push_back({static_cast<uint32_t>(col), desc});
        skip();
        // The end is accepted only after a complete key. A trailing comma, as in "A,", starts
        // another turn, which fails for want of a field name.
        if (i == text.size())
            break;
        if (text[i] != u',')
            Invalid(u"fields of the sort are separated by commas.");
        ++i;
    }
    return keys;
}

}  // namespace adocore
