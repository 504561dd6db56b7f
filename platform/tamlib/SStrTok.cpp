/*
 * Splits text in two ways: a tokenizer that eats its own copy of the text from the front, and a
 * one-shot splitter that cuts at a whole delimiter text.
 */
#include "tamlib/SStrTok.h"

namespace TamLib500 {

SStrTok::SStrTok(std::u16string_view text, std::u16string_view delimiters) : remaining_(text), delimiters_(delimiters)
{
    skipDelimiters();
}

void SStrTok::skipDelimiters()
{
    const size_t start = remaining_.str().find_first_not_of(delimiters_);
    remaining_.str().erase(0, start);  // npos erases everything
}

SWCharString SStrTok::Next()
{
    std::u16string& rest = remaining_.str();
    // Without a further delimiter this is npos, and both substr and erase then take the whole
    // rest.
    const size_t end = rest.find_first_of(delimiters_);
    SWCharString token(rest.substr(0, end));
    rest.erase(0, end);
    skipDelimiters();
    return token;
}

SIArray<SWCharString> SStringHelper::makeWords(std::u16string_view text, std::u16string_view delimiter, bool trimWords,
                                               bool skipEmpty)
{
    SIArray<SWCharString> words;
    if (text.empty()) return words;
    const auto add = [&](std::u16string_view piece) {
        SWCharString word(piece);
        // Trimming comes before the emptiness test, so with both flags a piece of blanks is
        // dropped.
        if (trimWords) word.trim();
        if (!skipEmpty || !word.isEmpty()) words.push_back(std::move(word));
    };
    if (delimiter.empty()) {
        add(text);
        return words;
    }
    size_t start = 0;
    for (size_t found = text.find(delimiter); found != std::u16string_view::npos; found = text.find(delimiter, start)) {
        add(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    // The last piece counts even when empty: "a;" split at ";" gives "a" and "".
    add(text.substr(start));
    return words;
}

}  // namespace TamLib500
