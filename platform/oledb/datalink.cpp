/*
 * Reads and writes data link files and merges the connection string of one into a set of
 * connection keys. Reading goes from the raw bytes of a regular file through decoding to a check
 * of the line layout, and only a text that passes all of these yields a connection string. Writing
 * builds the same layout and puts it in place with a rename. Expansion uses the reader, parses the
 * string it returns and lays the caller's keys over the result. Bad content is reported as
 * DATALINK_E_BADFORMAT, and system errors are mapped to Win32 codes.
 */
#include "oledb/datalink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "adodb/connstr.h"
#include "adodb/cursor.h"
#include "tamlib/strconv.h"

namespace oledb {
namespace {

constexpr size_t MAX_FILE_BYTES = 1 << 20;
constexpr std::u16string_view HEADER = u"[oledb]";
// Only written, never compared: the reader skips any line after the header that starts with a
// semicolon.
constexpr std::u16string_view COMMENT = u"; Everything after this line is an OLE DB initstring";

// A directory reads as access denied, as on Windows; other failures as a general one.
HRESULT FromErrno(int error)
{
    // Win32 code 2 is file not found, 5 is access denied and 31 is a general failure.
    if (error == ENOENT || error == ENOTDIR) return HRESULT_FROM_WIN32(2);
    if (error == EACCES || error == EISDIR || error == EPERM) return HRESULT_FROM_WIN32(5);
    return HRESULT_FROM_WIN32(31);
}

// Well-formed UTF-8 only: overlong forms, surrogates and values past U+10FFFF
// would otherwise be read as replacement characters.
bool ValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte tells how many bytes follow; 4 marks an invalid lead. C0 and C1 could only
        // start overlong forms, and F5 and above lie past the Unicode range.
        const size_t extra = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
        // Also refuses a sequence cut off by the end of the text, which keeps the reads below in
        // bounds.
        if (extra == 4 || i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        if (extra >= 2) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            // After these leads the second byte has a narrower range. ED A0 80, for example, would
            // decode to the surrogate D800.
            if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) || (c == 0xF0 && next < 0x90) ||
                (c == 0xF4 && next > 0x8F))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// A high surrogate must be followed directly by a low one, and a low one may not stand alone.
bool ValidUtf16(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The result is a view into the caller's text, which must outlive it.
std::u16string_view Trim(std::u16string_view text)
{
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The byte-order mark FF FE selects UTF-16LE; anything else must be valid UTF-8, with or without
// its own mark.
HRESULT Decode(const std::string& bytes, std::u16string& text)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) return DATALINK_E_BADFORMAT;
        text.resize((bytes.size() - 2) / 2);
        // Joins the low byte first whatever the machine's byte order: 41 00 becomes U+0041.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        return ValidUtf16(text) ? S_OK : DATALINK_E_BADFORMAT;
    }
    std::string_view body = bytes;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (!ValidUtf8(body)) return DATALINK_E_BADFORMAT;
    text = TamLib500::FromUtf8(body);
    return S_OK;
}

HRESULT ParseLayout(std::u16string_view text, std::u16string& connectionString)
{
    // ASCII text in UTF-16 without its mark passes as UTF-8 with a NUL beside each letter, and is
    // refused here.
    if (text.find(u'\0') != std::u16string_view::npos) return DATALINK_E_BADFORMAT;
    bool header = false;
    bool found = false;
    std::u16string_view result;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(u'\n', pos);
        // The last line needs no line break.
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        pos = end + 1;
        line = Trim(line);
        if (line.empty()) continue;
        // The first line that is not blank must be the header, so even a comment may not come
        // before it.
        if (!header) {
            if (!TamLib500::EqualsNoCase(line, HEADER)) return DATALINK_E_BADFORMAT;
            header = true;
        } else if (line.front() == u';') {
            continue;
        } else if (found) {
            return DATALINK_E_BADFORMAT;
        } else {
            result = line;
            found = true;
        }
    }
    if (!found) return DATALINK_E_BADFORMAT;
    connectionString.assign(result);
    return S_OK;
}

// A write may take only part of the bytes, so it goes on from where it stopped. An interrupted
// call is repeated, and a result of 0 counts as failure so that the loop cannot spin.
bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

HRESULT ReadDataLinkFile(const std::string& path, std::u16string& connectionString)
{
    connectionString.clear();
    // Without O_NONBLOCK a FIFO would wait for a writer; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FromErrno(errno);
    struct stat st {};
    // Checks the open descriptor and not the path, so the file checked is the file read. If fstat
    // fails, st is still zero and the error becomes access denied.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        return FromErrno(error);
    }
    std::string bytes;
    char chunk[4096];
    HRESULT hr = S_OK;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            hr = FromErrno(errno);
            break;
        }
        if (n == 0) break;
        // Checked as the data arrives, before it is appended, so a file that grows during the read
        // is held to the limit too.
        if (bytes.size() + static_cast<size_t>(n) > MAX_FILE_BYTES) {
            hr = DATALINK_E_BADFORMAT;
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (FAILED(hr)) return hr;
    std::u16string text;
    hr = Decode(bytes, text);
    if (FAILED(hr)) return hr;
    return ParseLayout(text, connectionString);
}

HRESULT WriteDataLinkFile(const std::string& path, std::u16string_view connectionString, DataLinkEncoding encoding)
{
    // The length 3 is given because the set includes the literal's ending NUL. A line break would
    // split the string into a second line, which the reader refuses.
    if (path.empty() || connectionString.find_first_of(u"\r\n", 0, 3) != std::u16string_view::npos ||
        !ValidUtf16(connectionString))
        return E_INVALIDARG;
    std::u16string text(HEADER);
    text += u"\r\n";
    text += COMMENT;
    text += u"\r\n";
    text += connectionString;
    text += u"\r\n";
    std::string bytes;
    if (encoding == DataLinkEncoding::Utf16) {
        bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
    } else {
        bytes = TamLib500::ToUtf8(text);
    }
    // Created beside the target so that the rename stays within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return FromErrno(errno);
    // Flushed before the rename, so the final name does not come to stand for data that has not
    // reached the disk.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved now because close may change errno.
    const int writeError = errno;
    // close stands first so that it runs even when writing failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return S_OK;
    const int error = ok ? errno : writeError;
    ::unlink(temp.c_str());
    return FromErrno(error);
}

HRESULT ExpandDataLinkFile(dbprov::ConnectionKeys& keys, std::u16string& description)
{
    description.clear();
    // Points into keys, so it is used before keys is replaced.
    const std::u16string* file = keys.find(u"File Name");
    if (!file) return S_FALSE;
    std::u16string connectionString;
    HRESULT hr = ReadDataLinkFile(TamLib500::ToUtf8(*file), connectionString);
    if (FAILED(hr)) {
        description = hr == DATALINK_E_BADFORMAT ? u"The data link file is not in the data link format."
                                                 : u"The data link file cannot be read.";
        return hr;
    }
    dbprov::ConnectionKeys expanded;
    try {
        expanded = adocore::ParseConnectionString(connectionString);
    } catch (const adocore::EngineError&) {
        description = u"The connection string of the data link file is malformed.";
        return DATALINK_E_BADFORMAT;
    }
    // Refusing a nested name keeps the expansion to a single step, without cycles.
    if (expanded.find(u"File Name")) {
        description = u"A data link file cannot name another data link file.";
        return DATALINK_E_BADFORMAT;
    }
    // Set after the file's own keys so that the caller's win: Database=x in the file and
    // Database=y from the caller give y.
    for (const auto& [key, value] : keys.items)
        if (!TamLib500::EqualsNoCase(key, u"File Name")) expanded.set(key, value);
    // The caller's keys are replaced only here, so a failure above leaves them as they were.
    keys = std::move(expanded);
    return S_OK;
}

}  // namespace oledb
