// The utility library's wide string: one owned UTF-16 text with the operations
// the driver uses. Positions are character indexes; `npos` means "not found".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tamlib/strconv.h"
#include "win32/wintypes.h"

namespace TamLib500 {

using SChar_t = WCHAR;

// Wraps one std::u16string and softens its edges: a null pointer reads as empty text in the
// constructors, assignment, += and ==, and a position past the end gives an empty result, a NUL or
// no change where the standard string would throw or be undefined. Searches report a miss as npos,
// which isAtEnd tests for.
class SWCharString {
public:
    using size_type = size_t;
    static constexpr size_type npos = std::u16string::npos;

    SWCharString() = default;
    SWCharString(const WCHAR* text) : text_(text ? text : u"") {}  // NOLINT: implicit like its model
    // Copies exactly `count` characters, embedded NULs included, so a non-null `text` must hold at
    // least that many.
    SWCharString(const WCHAR* text, size_type count) : text_(text ? std::u16string(text, count) : std::u16string()) {}
    SWCharString(std::u16string text) : text_(std::move(text)) {}  // NOLINT
    SWCharString(std::u16string_view text) : text_(text) {}  // NOLINT
    SWCharString(size_type count, WCHAR c) : text_(count, c) {}

    // ANSI text is UTF-8 on this platform.
    static SWCharString fromMBCS(std::string_view text) { return SWCharString(FromUtf8(text)); }
    std::string toUtf8() const { return ToUtf8(text_); }

    SWCharString& operator=(const WCHAR* text)
    {
        text_ = text ? text : u"";
        return *this;
    }
    SWCharString& operator+=(const SWCharString& other)
    {
        text_ += other.text_;
        return *this;
    }
    SWCharString& operator+=(const WCHAR* text)
    {
        if (text) text_ += text;
        return *this;
    }
    SWCharString& operator+=(WCHAR c)
    {
        text_ += c;
        return *this;
    }
    // The left operand is taken by value, so the append works on this function's own string and
    // the caller's operands stay as they were.
    friend SWCharString operator+(SWCharString a, const SWCharString& b) { return a += b; }
    friend SWCharString operator+(SWCharString a, const WCHAR* b) { return a += b; }
    friend SWCharString operator+(const WCHAR* a, const SWCharString& b) { return SWCharString(a) += b; }
    friend SWCharString operator+(SWCharString a, WCHAR c) { return a += c; }

    bool isEmpty() const { return text_.empty(); }
    size_type getNChars() const { return text_.size(); }
    // Clears the text. Unlike the standard string's member of the same name this is no test;
    // isEmpty is.
    void empty() { text_.clear(); }

    // Orders by UTF-16 code unit, reduced to -1, 0 or 1. A surrogate pair therefore sorts before
    // U+E000 to U+FFFF, although its code point is higher.
    int compare(std::u16string_view other) const { return std::u16string_view(text_).compare(other) < 0 ? -1 : (text_ == other ? 0 : 1); }
    int compareNoCase(std::u16string_view other) const { return CompareNoCase(text_, other); }
    friend bool operator==(const SWCharString& a, const SWCharString& b) { return a.text_ == b.text_; }
    friend bool operator==(const SWCharString& a, const WCHAR* b) { return a.text_ == (b ? b : u""); }
    friend bool operator<(const SWCharString& a, const SWCharString& b) { return a.text_ < b.text_; }

    // left(p): the first p characters, i.e. the text before position p.
    SWCharString left(size_type count) const { return text_.substr(0, count); }
    // right(p): the text from position p on.
    SWCharString right(size_type pos) const { return pos >= text_.size() ? SWCharString() : SWCharString(text_.substr(pos)); }
    // The last `count` characters.
    SWCharString tail(size_type count) const { return count >= text_.size() ? *this : SWCharString(text_.substr(text_.size() - count)); }
    // The position is checked because substr throws beyond the end; a count that runs too far is
    // merely cut: mid(3, 10) of "abcde" is "de".
    SWCharString mid(size_type pos, size_type count = npos) const { return pos >= text_.size() ? SWCharString() : SWCharString(text_.substr(pos, count)); }

    size_type find(std::u16string_view what, size_type from = 0) const { return text_.find(what, from); }
    size_type find(WCHAR c, size_type from = 0) const { return text_.find(c, from); }
    size_type findFirst(std::u16string_view anyOf, size_type from = 0) const { return text_.find_first_of(anyOf, from); }
    size_type findLast(WCHAR c) const { return text_.rfind(c); }
    // Gives the start of the last occurrence: "::" in "a::b::c" is found at 4.
    size_type findLast(std::u16string_view what) const { return text_.rfind(what); }
    static bool isAtEnd(size_type pos) { return pos == npos; }

    // A position past the end reads as NUL, so a scan can look ahead without a length check, but a
    // NUL stored in the text looks the same.
    WCHAR getAt(size_type pos) const { return pos < text_.size() ? text_[pos] : u'\0'; }
    void setAt(size_type pos, WCHAR c)
    {
        if (pos < text_.size()) text_[pos] = c;
    }
    void deleteChar(size_type pos, size_type count = 1)
    {
        if (pos < text_.size()) text_.erase(pos, count);
    }
    SWCharString& trim()
    {
        const auto isSpace = [](WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; };
        size_type b = 0;
        while (b < text_.size() && isSpace(text_[b])) ++b;
        // The end stops at `b`, so a text of blanks alone ends with both at its length and becomes
        // empty.
        size_type e = text_.size();
        while (e > b && isSpace(text_[e - 1])) --e;
        text_ = text_.substr(b, e - b);
        return *this;
    }
    SWCharString& toUpper()
    {
        // Each code unit is mapped to one code unit, so the length and all positions stay the
        // same.
        for (auto& c : text_) c = ToUpperChar(c);
        return *this;
    }
    SWCharString& toLower()
    {
        for (auto& c : text_) c = ToLowerChar(c);
        return *this;
    }

    // Copies into a caller's buffer of `capacity` characters, always terminated;
    // false when the text had to be cut.
    bool toWChar(WCHAR* buffer, size_type capacity) const
    {
        if (!buffer || capacity == 0) return false;
        // One place is kept for the terminator: with capacity 4, "abc" fits, while "abcd" is cut
        // to "abc" and reported as false. Capacity 0 has already returned, so the subtraction
        // cannot wrap.
        const size_type n = text_.size() < capacity - 1 ? text_.size() : capacity - 1;
        text_.copy(buffer, n);
        buffer[n] = u'\0';
        return n == text_.size();
    }

    const WCHAR* c_str() const { return text_.c_str(); }
    // The pointer belongs to this string and must not be used after the text is changed or
    // destroyed.
    operator const WCHAR*() const { return text_.c_str(); }  // NOLINT: the raw text, as its model offers
    const std::u16string& str() const { return text_; }
    // Gives direct access for editing in place, as SStrTok does when it erases the tokens it has
    // handed out.
    std::u16string& str() { return text_; }
    operator std::u16string_view() const { return text_; }  // NOLINT

private:
    std::u16string text_;
};

using SString_t = SWCharString;

// The same text, compared and searched ignoring case.
class SWCharStringCI : public SWCharString {
public:
    using SWCharString::SWCharString;
    SWCharStringCI(const SWCharString& s) : SWCharString(s) {}  // NOLINT
    friend bool operator==(const SWCharStringCI& a, const SWCharStringCI& b) { return EqualsNoCase(a.str(), b.str()); }
    // Texts that differ only in case are neither less nor greater, in agreement with ==, so an
    // ordered container treats them as one key.
    friend bool operator<(const SWCharStringCI& a, const SWCharStringCI& b) { return CompareNoCase(a.str(), b.str()) < 0; }
    // Hides both find overloads of the base, so a single character cannot be searched for here. It
    // is not virtual: a call through a SWCharString reference still matches case.
    size_type find(std::u16string_view what, size_type from = 0) const
    {
        if (what.empty()) return from <= getNChars() ? from : npos;
        for (size_type i = from; i + what.size() <= getNChars(); ++i) {
            if (EqualsNoCase(std::u16string_view(str()).substr(i, what.size()), what)) return i;
        }
        return npos;
    }
};

template <class T>
using SIArray = std::vector<T>;

}  // namespace TamLib500
