/*
 * Converts between UTF-16 and UTF-8 through single code points, and supplies the case mapping and
 * comparison that ignore case. Input that cannot be decoded is replaced and the loop goes on, so a
 * bad spot costs one or more U+FFFD but not the text after it. The comparisons fold each code unit
 * to upper case, so a change to ToUpperChar also changes which texts count as equal.
 */
#include "tamlib/strconv.h"

namespace TamLib500 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte's top bits tell the length and each further byte carries six bits: U+20AC becomes
// E2 82 AC. The caller must have replaced surrogates already, since nothing here rejects them.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The remaining 20 bits are split in two halves of ten: U+1F600 leaves 0xF600, which gives
        // D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half has been used up with the high one; without this step it would be seen
            // again as unpaired.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form.
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string FromUtf8(std::string_view text)
{
    std::u16string out;
    AppendFromUtf8(text, out);
    return out;
}

void AppendFromUtf8(std::string_view text, std::u16string& out)
{
    // Enough for the whole result: a sequence never gives more code units than it has bytes, even
    // when each bad byte becomes U+FFFD.
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        // Continuation bytes and F5 to FF get 0 and are rejected, as are C0 and C1, which could
        // only begin overlong forms.
        const int extra = b0 >= 0xF0 && b0 <= 0xF4 ? 3 : b0 >= 0xE0 && b0 <= 0xEF ? 2 : b0 >= 0xC2 && b0 <= 0xDF ? 1 : 0;
        char32_t cp = extra == 3 ? (b0 & 0x07) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x1F);
        bool ok = extra > 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        if (ok) {
            // Reject overlong forms, surrogates and values past U+10FFFF.
            const char32_t min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
            // For example, E0 80 AF decodes to 0x2F, which is below 0x800 and thus overlong.
            ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            out += static_cast<char16_t>(kReplacement);
            // Skips one byte, not the expected length, so that a good character after a broken
            // lead byte survives: C3 41 gives U+FFFD and "A".
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += extra + 1;
    }
}

WCHAR ToUpperChar(WCHAR c)
{
    if (c < 0x80) {
        return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 0x20) : c;
    }
    // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 0x20);
    if (c == 0xFF) return 0x178;
    // The excluded characters have no partner next to them, so the odd and even rule below would
    // map them to unrelated letters.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs: even upper, odd lower, except 0x139..0x148 and 0x179..0x17E which are odd upper.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c % 2 == 0) ? static_cast<WCHAR>(c - 1) : c;
        return (c % 2 == 1) ? static_cast<WCHAR>(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 0x20);
    // Final sigma shares its capital with the ordinary sigma, so the two compare as equal.
    // Lowering the capital gives 0x3C3, so the way back is not exact.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 0x50);
    return c;
}

WCHAR ToLowerChar(WCHAR c)
{
    if (c < 0x80) {
        return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 0x20) : c;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 0x20);
    // Must come before the range test, whose even-upper rule would turn 0x178 into 0x179.
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c % 2 == 1) ? static_cast<WCHAR>(c + 1) : c;
        return (c % 2 == 0) ? static_cast<WCHAR>(c + 1) : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<WCHAR>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 0x50);
    return c;
}

// Because letters fold to upper case, "_" (0x5F) sorts after them. When one text is the beginning
// of the other, the shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const WCHAR x = ToUpperChar(a[i]);
        const WCHAR y = ToUpperChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    // Folding never changes a length, so texts of different length are ruled out without comparing
    // characters.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::u16string QuoteDoubling(std::u16string_view text, WCHAR open, WCHAR close)
{
    std::u16string out;
    out.reserve(text.size() + 2);
    out += open;
    for (const WCHAR c : text) {
        // An `open` inside is left alone when it differs from `close`: "a]b" between "[" and "]"
        // becomes "[a]]b]".
        if (c == close) out += c;
        out += c;
    }
    out += close;
    return out;
}

size_t WideLength(const WCHAR* text)
{
    return text ? std::char_traits<char16_t>::length(text) : 0;
}

}  // namespace TamLib500
