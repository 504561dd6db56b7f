// The user-defined-type metadata component over administrator-installed
// description files. Nothing the server names is ever loaded or run: the
// assembly-qualified name only chooses a file in the configured folder, and
// a name that could leave that folder is refused.
#include "udtmeta/udtmetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/objbase.h"
#include "com/outparam.h"
#include "com/unknown.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/product.h"
#include "win32/registry.h"

namespace udtmeta {
namespace {

constexpr const char16_t* SOURCE = u"UDT metadata";

// One node of a parsed description: the type itself at the root, or a member at any depth. The
// root keeps the defaults 202 and 256, because Parse sets these fields only from "member" lines.
// An opened type therefore reports them whatever its file says.
struct Member {
    std::u16string name;
    uint32_t adoType = 202;
    uint32_t size = 256;
    std::vector<std::shared_ptr<Member>> members;
};
using MemberPtr = std::shared_ptr<const Member>;

HRESULT Fail(HRESULT hr, const std::u16string& text) { return SetComFailure(hr, SOURCE, text.c_str()); }

// Gives an empty text for a missing key, a missing value and a failed read alike, so the caller
// needs only one test.
std::u16string ReadSetting(HKEY root)
{
    HKEY key = nullptr;
    const std::u16string path = std::u16string(PRODUCT_REGISTRY_KEY) + u"\\Database\\ado";
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return {};
    DWORD size = 0;
    std::u16string value;
    if (RegQueryValueExW(key, u"UDTDescriptionFolder", nullptr, nullptr, nullptr, &size) == 0 && size >= 2) {
        // The size is in bytes and the text in 16-bit units, so 12 bytes give 6 units. A
        // terminator stored with the value counts too and is trimmed below, since it would
        // otherwise end up inside the path.
        value.resize(size / 2);
        if (RegQueryValueExW(key, u"UDTDescriptionFolder", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()),
                             &size) != 0)
            value.clear();
        while (!value.empty() && value.back() == u'\0') value.pop_back();
    }
    RegCloseKey(key);
    return value;
}

std::u16string DescriptionFolder()
{
    // An empty user setting counts as none and falls through to the machine's. OpenType asks each
    // time, so a changed setting applies to the next type opened.
    std::u16string folder = ReadSetting(HKEY_CURRENT_USER);
    return folder.empty() ? ReadSetting(HKEY_LOCAL_MACHINE) : folder;
}

// A name can only choose a file inside the folder: no separators, no control
// characters, no leading dot (so neither "." nor ".." nor hidden files).
bool IsSafeFileName(std::u16string_view name)
{
    if (name.empty() || name.front() == u'.' || name.size() > 200) return false;
    // Refusing control characters also covers NUL, at which the path handed to open() would end.
    // Blanks, commas and "=" pass, since assembly-qualified names contain them.
    for (const char16_t c : name)
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

enum class ReadResult { Found, Missing, Failed };

ReadResult ReadFile(const std::string& path, std::string& content, std::u16string& problem)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the check for
    // a regular file could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only these two errors mean that no description is installed, which OpenType reports as
        // success with a null type. Others, such as a denied permission, are failures.
        if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Missing;
        problem = u"The type description cannot be opened.";
        return ReadResult::Failed;
    }
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the one read even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > MAX_FILE_BYTES) {
        ::close(fd);
        problem = u"The type description is not a regular file of at most 1 MiB.";
        return ReadResult::Failed;
    }
    content.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            problem = u"The type description cannot be read.";
            return ReadResult::Failed;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
        // The file may grow after fstat, so the limit is checked again on what was actually read.
        if (content.size() > MAX_FILE_BYTES) {
            ::close(fd);
            problem = u"The type description is larger than 1 MiB.";
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Found;
}

bool ParseNumber(const std::string& text, uint32_t& value)
{
    // Ten digits reach at most 9999999999, so the 64-bit sum cannot overflow. The range check then
    // accepts 4294967295 and refuses 4294967296.
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(n);
    return true;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The members of the description, or false with the line at fault.
bool Parse(const std::string& content, Member& root, std::u16string& problem)
{
    // The stack of members whose "{" is still open, with the root at the bottom; new members go to
    // the last one. The raw pointers stay valid when a members vector grows, because each Member
    // is a separate heap object and only the shared_ptr moves.
    std::vector<Member*> open{&root};
    int total = 0;
    size_t lineNo = 0;
    size_t from = 0;
    const auto fail = [&](const char16_t* what) {
        problem = std::u16string(what) + u" (line " + TamLib500::FromUtf8(std::to_string(lineNo)) + u").";
        return false;
    };
    // Using <= lets empty content pass through once as a single blank line, which yields a type
    // without members.
    while (from <= content.size()) {
        size_t end = content.find('\n', from);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(from, end - from);
        from = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto words = Words(line);
        // Words never returns an empty word, so words[0][0] exists. "#" starts a comment only as
        // the first character of a line's first word; after a member's size it makes the line
        // malformed.
        if (words.empty() || words[0][0] == '#') {
            if (end == content.size()) break;
            continue;
        }
        if (words.size() == 1 && words[0] == "}") {
            if (open.size() == 1) return fail(u"A \"}\" closes no member");
            open.pop_back();
        } else if (words[0] == "member" && (words.size() == 4 || (words.size() == 5 && words[4] == "{"))) {
            auto member = std::make_shared<Member>();
            member->name = TamLib500::FromUtf8(words[1]);
            if (!ParseNumber(words[2], member->adoType) || !ParseNumber(words[3], member->size))
                return fail(u"A member's ADO type and size must be decimal numbers");
            // Counts members at every level together: the 10000th is accepted, the next refused.
            if (++total > MAX_MEMBERS) return fail(u"The description has more members than allowed");
            // Taken before the move below, which leaves `member` null.
            Member* made = member.get();
            open.back()->members.push_back(std::move(member));
            if (words.size() == 5) {
                // The root counts as one level, so 63 members can be open at once and the 64th "{"
                // fails. The limit also bounds the recursion when the tree is destroyed, as each
                // Member releases its own members.
                if (static_cast<int>(open.size()) >= MAX_DEPTH)
                    return fail(u"Members are nested deeper than allowed");
                open.push_back(made);
            }
        } else {
            return fail(u"A line is neither \"member NAME ADOTYPE SIZE [{]\" nor \"}\"");
        }
        if (end == content.size()) break;
    }
    if (open.size() != 1) {
        problem = u"A member's nested members are not closed with \"}\".";
        return false;
    }
    return true;
}

// Takes the BSTR's stored length, so an embedded NUL stays in the text and IsSafeFileName refuses
// it instead of seeing a shortened name.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// One class plays both roles: without a node it is the component, which can only open types; with
// one it is a view of that type or member.
class MetadataObject : public ComObject<IUdtMetadata> {
public:
    MetadataObject() = default;  // the component itself
    explicit MetadataObject(MemberPtr node) : node_(std::move(node)) {}

    HRESULT OpenType(BSTR /*columnName*/, BSTR /*typeName*/, uint32_t /*maxLength*/, BSTR assemblyQualifiedName,
                     IUdtMetadata** type) override
    {
        if (!type) return E_POINTER;
        *type = nullptr;
        if (node_) return Fail(E_UNEXPECTED, u"Only the component opens types.");
        const std::u16string name = Text(assemblyQualifiedName);
        // Comes before the folder lookup, so an unusable name fails even where no folder is
        // configured.
        if (!IsSafeFileName(name)) return Fail(E_INVALIDARG, u"The type name cannot name a description file.");
        const std::u16string folder = DescriptionFolder();
        if (folder.empty()) {
            // Clears any error object left on the thread by an earlier call, so it cannot be taken
            // for the reason of the null type.
            SetErrorInfo(0, nullptr);
            return S_OK;  // nothing installed: no type
        }
        std::string content;
        std::u16string problem;
        const std::string path = TamLib500::ToUtf8(folder) + "/" + TamLib500::ToUtf8(name) + ".udt";
        switch (ReadFile(path, content, problem)) {
        case ReadResult::Missing: SetErrorInfo(0, nullptr); return S_OK;
        case ReadResult::Failed: return Fail(E_FAIL, problem);
        case ReadResult::Found: break;
        }
        auto root = std::make_shared<Member>();
        root->name = name;
        if (!Parse(content, *root, problem)) return Fail(E_FAIL, u"The description of " + name + u": " + problem);
        auto* made = new (std::nothrow) MetadataObject(std::move(root));
        if (!made) return E_OUTOFMEMORY;
        *type = made;
        return S_OK;
    }
    HRESULT GetMemberCount(int32_t* count) override
    {
        return PutOut(count, node_ ? static_cast<int32_t>(node_->members.size()) : 0);
    }
    HRESULT GetMember(int32_t index, IUdtMetadata** member) override
    {
        if (!member) return E_POINTER;
        *member = nullptr;
        if (!node_ || index < 0 || static_cast<size_t>(index) >= node_->members.size()) return E_INVALIDARG;
        // Each call makes a new object sharing the node, so a member stays usable after its parent
        // object is released.
        auto* made = new (std::nothrow) MetadataObject(node_->members[static_cast<size_t>(index)]);
        if (!made) return E_OUTOFMEMORY;
        *member = made;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override { return PutOutText(node_ ? node_->name : std::u16string(), name); }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT GetAdoType(uint32_t* adoType) override { return PutOut(adoType, node_ ? node_->adoType : 0u); }
    HRESULT GetSize(uint32_t* size) override { return PutOut(size, node_ ? node_->size : 0u); }

private:
    MemberPtr node_;  // null for the component
};

// The initialiser runs the registration during static initialisation. The factory
// default-constructs the object, so clients creating the class get the component, never a type or
// member.
const bool g_registered =
    SUCCEEDED(RegisterComClass(CLSID_UdtMetadata, u"Vxdb.UdtMetadata.1", u"Vxdb.UdtMetadata",
                               [](REFIID riid, void** ppv) { return CreateComObject<MetadataObject>(riid, ppv); }));

}  // namespace
}  // namespace udtmeta
