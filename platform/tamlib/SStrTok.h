// Splitting texts into tokens and words.
#pragma once

#include <string_view>

#include "tamlib/SWCharString.h"

namespace TamLib500 {

// Tokens separated by runs of delimiter characters. The remaining text always
// starts at a token, so `Next` is called while it is not empty:
//     SStrTok tok(text, u";");
//     while (!tok.getRemaining().isEmpty()) list.push_back(tok.Next());
class SStrTok {
public:
    SStrTok(std::u16string_view text, std::u16string_view delimiters);

    // The next token (empty when none is left).
    SWCharString Next();
    const SWCharString& getRemaining() const { return remaining_; }

private:
    void skipDelimiters();

    SWCharString remaining_;
    std::u16string delimiters_;
};

class SStringHelper {
public:
    // Splits `text` at every occurrence of the whole `delimiter` text. With
    // `trimWords` each word loses its surrounding blanks; with `skipEmpty` empty
    // words are left out. An empty text gives no words; an empty delimiter
    // gives the text as its only word.
    static SIArray<SWCharString> makeWords(std::u16string_view text, std::u16string_view delimiter, bool trimWords,
                                           bool skipEmpty);
};

}  // namespace TamLib500
