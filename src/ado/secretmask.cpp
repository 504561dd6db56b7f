#include "ado/secretmask.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dbcommon/resdllmgr.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

// Nested connection strings deeper than this are masked whole.
constexpr int MAX_DEPTH = 8;

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string Trim(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return std::u16string(text);
}

// One value as the masking reads it.
struct ValueRun {
    size_t end = 0;                  // where the value's item ends: its ";" or the text's end
    size_t maskBegin = 0;            // the characters that stand for the value
    size_t maskEnd = 0;
    std::u16string content;          // the value as read, delimiters and escapes undone
    std::vector<size_t> rawBegin;    // for each character of `content`, its first raw position
    std::vector<size_t> rawLength;   // and how many raw characters stand for it
};

void AddRaw(ValueRun& run, WCHAR c, size_t at, size_t length)
{
    run.content += c;
    run.rawBegin.push_back(at);
    run.rawLength.push_back(length);
}

// The ";" that ends an unquoted value starting at s, counting braces as the
// connection's own reader does; for a secret, a ";" right behind the first
// character does not end it. The text's end when there is none.
size_t PlainEnd(std::u16string_view w, size_t s, size_t from, bool secret)
{
    const size_t earliest = secret ? s + 2 : s;
    int depth = 0;
    for (size_t p = from; p < w.size(); ++p) {
        if (w[p] == u'{') {
            ++depth;
        } else if (w[p] == u'}') {
            if (depth > 0) --depth;
        } else if (w[p] == u';' && depth == 0 && p >= earliest) {
            return p;
        }
    }
    return w.size();
}

// The ";" or end that follows position p after blanks, or npos when other
// text comes first.
size_t CleanStop(std::u16string_view w, size_t p)
{
    while (p < w.size() && IsBlank(w[p])) ++p;
    return (p == w.size() || w[p] == u';') ? p : std::u16string_view::npos;
}

// A value whose delimiters could not be trusted: all of [s, end) is masked and
// read as it stands.
void TakeWhole(std::u16string_view w, size_t s, size_t end, ValueRun& run)
{
    run.end = end;
    run.maskBegin = s;
    run.maskEnd = end;
    run.content.clear();
    run.rawBegin.clear();
    run.rawLength.clear();
    size_t last = end;
    while (last > s && IsBlank(w[last - 1])) --last;
    for (size_t p = s; p < last; ++p) AddRaw(run, w[p], p, 1);
}

ValueRun ReadValue(std::u16string_view w, size_t s, bool secret)
{
    ValueRun run;
    const size_t n = w.size();
    if (s >= n || w[s] == u';') {
        run.end = run.maskBegin = run.maskEnd = s;
        return run;
    }
    const WCHAR first = w[s];
    if (first == u'"' || first == u'\'' || first == u'{') {
        const WCHAR close = first == u'{' ? u'}' : first;
        size_t p = s + 1;
        bool closed = false;
        while (p < n) {
            if (w[p] == close) {
                if (p + 1 < n && w[p + 1] == close) {
                    AddRaw(run, close, p, 2);
                    p += 2;
                    continue;
                }
                closed = true;
                break;
            }
            AddRaw(run, w[p], p, 1);
            ++p;
        }
        const size_t stop = closed ? CleanStop(w, p + 1) : std::u16string_view::npos;
        // A braced value also reads as the connection's reader counts braces.
        const bool agrees = first != u'{' || PlainEnd(w, s, s, secret) == stop;
        if (stop != std::u16string_view::npos && agrees) {
            run.end = stop;
            run.maskBegin = s + 1;
            run.maskEnd = p;
            return run;
        }
        size_t end = closed ? PlainEnd(w, s, p + 1, secret) : n;
        if (first == u'{') end = std::max(end, PlainEnd(w, s, s, secret));
        TakeWhole(w, s, end, run);
        return run;
    }
    TakeWhole(w, s, PlainEnd(w, s, s, secret), run);
    return run;
}

// A stretch of raw text that stands for a secret.
struct MaskRange {
    size_t begin;
    size_t end;
};

// Appends to `ranges` where the secret values of `text` stand (with
// `wholeItems`, their whole items: key, value and the ";" that ends them), and
// their values, as read, to `secrets` when it is given.
void FindSecrets(std::u16string_view text, SIArray<SWCharString>* secrets, int depth, std::vector<MaskRange>& ranges,
                 bool wholeItems = false)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const size_t keyStart = i;
        while (i < n && text[i] != u'=' && text[i] != u';') ++i;
        if (i >= n) break;
        if (text[i] == u';') {
            ++i;
            continue;
        }
        const SWCharString key(Trim(text.substr(keyStart, i - keyStart)));
        ++i;
        while (i < n && IsBlank(text[i])) ++i;
        const bool secret = IsSecretPropertyName(key) || depth >= MAX_DEPTH;
        const ValueRun run = ReadValue(text, i, secret);
        if (secret) {
            if (wholeItems) {
                ranges.push_back({keyStart, std::min(run.end + 1, n)});
            } else if (run.maskEnd > run.maskBegin) {
                ranges.push_back({run.maskBegin, run.maskEnd});
            }
            if (secrets && !run.content.empty()) secrets->push_back(SWCharString(run.content));
        } else if (!run.content.empty()) {
            // A value may itself be a connection string (Extended Properties).
            std::vector<MaskRange> inner;
            FindSecrets(run.content, secrets, depth + 1, inner, wholeItems);
            for (const MaskRange& r : inner)
                ranges.push_back({run.rawBegin[r.begin], run.rawBegin[r.end - 1] + run.rawLength[r.end - 1]});
        }
        i = run.end < n ? run.end + 1 : n;
    }
}

// The text with every range replaced by `mask`, one fixed mask by default;
// overlapping and touching ranges make one.
std::u16string Masked(std::u16string_view text, std::vector<MaskRange> ranges,
                      const std::u16string& mask = makeAsteriskString(u"*").str())
{
    std::sort(ranges.begin(), ranges.end(), [](const MaskRange& a, const MaskRange& b) { return a.begin < b.begin; });
    std::u16string out;
    size_t at = 0;
    for (size_t k = 0; k < ranges.size();) {
        size_t end = ranges[k].end;
        const size_t begin = ranges[k].begin;
        for (++k; k < ranges.size() && ranges[k].begin <= end; ++k) end = std::max(end, ranges[k].end);
        out.append(text.substr(at, begin - at));
        out += mask;
        at = end;
    }
    out.append(text.substr(at));
    return out;
}

thread_local const SIArray<SWCharString>* t_scopeSecrets = nullptr;

void AddSecret(SIArray<SWCharString>& secrets, const SWCharString& value)
{
    if (!value.isEmpty()) secrets.push_back(value);
}

}  // namespace

SWCharString maskConnectionStringPasswords(const SWCharString& text)
{
    std::vector<MaskRange> ranges;
    FindSecrets(text.str(), nullptr, 0, ranges);
    return ranges.empty() ? text : SWCharString(Masked(text.str(), std::move(ranges)));
}

SWCharString RemoveConnectionStringSecrets(const SWCharString& text)
{
    std::vector<MaskRange> ranges;
    FindSecrets(text.str(), nullptr, 0, ranges, true);
    return ranges.empty() ? text : SWCharString(Masked(text.str(), std::move(ranges), std::u16string()));
}

void CollectConnectionStringSecrets(const SWCharString& text, SIArray<SWCharString>& secrets)
{
    std::vector<MaskRange> ranges;
    FindSecrets(text.str(), &secrets, 0, ranges);
}

SIArray<SWCharString> LogonSecrets(const DbAdoLogonInfo& info, const SWCharString& connectString)
{
    SIArray<SWCharString> secrets;
    AddSecret(secrets, info.password);
    AddSecret(secrets, info.jetDatabasePassword);
    AddSecret(secrets, info.keystoneToken);
    for (const DbAdditionalProp& prop : info.additionalProps) {
        if (prop.isPassword || IsSecretPropertyName(prop.name)) AddSecret(secrets, prop.value);
        // A property's value may carry a connection string of its own.
        CollectConnectionStringSecrets(prop.value, secrets);
    }
    CollectConnectionStringSecrets(connectString, secrets);
    return secrets;
}

DbSecretScope::DbSecretScope(const SIArray<SWCharString>& secrets) : previous_(t_scopeSecrets)
{
    t_scopeSecrets = &secrets;
}

DbSecretScope::~DbSecretScope() { t_scopeSecrets = previous_; }

SWCharString MaskErrorText(const SWCharString& text)
{
    if (!t_scopeSecrets) return text;
    std::vector<std::u16string> secrets;
    for (const SWCharString& secret : *t_scopeSecrets) {
        if (!secret.isEmpty()) secrets.push_back(secret.str());
    }
    // Longer secrets first, so that one inside another is masked whole.
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::u16string& w = text.str();
    std::vector<MaskRange> ranges;
    for (const std::u16string& secret : secrets) {
        for (size_t at = w.find(secret); at != std::u16string::npos; at = w.find(secret, at + 1))
            ranges.push_back({at, at + secret.size()});
    }
    return maskConnectionStringPasswords(SWCharString(Masked(w, std::move(ranges))));
}
