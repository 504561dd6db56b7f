// The UDT metadata component: types described by installed files in the
// configured folder, and what it refuses (names leaving the folder, files
// that are not regular, malformed, too deep or too large descriptions).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "components.h"
#include "support/settings.h"

using vxtest::Bstr;
using vxtest::Held;
using vxtest::TakeUtf8;

namespace {

class UdtMetadata : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = settings_.dir().file("types");
        ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
        configure(folder_);
    }
    void configure(const std::string& folder)
    {
        settings_.writeProductKey("\n[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) +
                                  "\\Database\\ado]\nUDTDescriptionFolder=" + folder + "\n");
    }
    void install(const std::string& name, const std::string& text) { vxtest::WriteText(folder_ + "/" + name, text); }

    // S_OK or the failure, the type (may be null) in `type`.
    HRESULT open(const std::string& qualifiedName, Held<IUdtMetadata>& type)
    {
        Held<IUdtMetadata> component(vxtest::CreateComponent<IUdtMetadata>(CLSID_UdtMetadata));
        if (!component.p) return E_FAIL;
        Bstr column("Col"), typeName("Point"), aqn(qualifiedName);
        return component->OpenType(column.b, typeName.b, 20, aqn.b, type.out());
    }

    // "name:type:size" for each member, nested ones in braces.
    static std::string Describe(IUdtMetadata* object)
    {
        int32_t count = 0;
        EXPECT_EQ(object->GetMemberCount(&count), S_OK);
        std::string out;
        for (int32_t i = 0; i < count; ++i) {
            Held<IUdtMetadata> member;
            EXPECT_EQ(object->GetMember(i, member.out()), S_OK);
            BSTR name = nullptr;
            uint32_t type = 0, size = 0;
            member->GetName(&name);
            member->GetAdoType(&type);
            member->GetSize(&size);
            out += (out.empty() ? "" : " ") + TakeUtf8(name) + ":" + std::to_string(type) + ":" + std::to_string(size);
            int32_t nested = 0;
            member->GetMemberCount(&nested);
            if (nested > 0) out += "{" + Describe(member.p) + "}";
        }
        return out;
    }

    vxtest::TestSettings settings_;
    std::string folder_;
};

const char* const POINT_AQN = "Geo.Point, GeoTypes, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";

TEST_F(UdtMetadata, AnInstalledDescriptionGivesItsMembersAndNestedMembers)
{
    // Guards the description format: members, types, sizes, nesting, comments, blank lines, CRLF.
    install(std::string(POINT_AQN) + ".udt",
            "# a point\r\nmember X 5 8\r\n\r\n  member Y 5 8\nmember Where 202 256 {\n  member Lat 5 8\n"
            "  member Zone 202 40 {\n    member Code 3 4\n  }\n}\n\tmember Tag 202 10");
    Held<IUdtMetadata> type;
    ASSERT_EQ(open(POINT_AQN, type), S_OK) << vxtest::LastComError();
    ASSERT_TRUE(type.p);
    EXPECT_EQ(Describe(type.p), "X:5:8 Y:5:8 Where:202:256{Lat:5:8 Zone:202:40{Code:3:4}} Tag:202:10");
    Held<IUdtMetadata> none;
    EXPECT_EQ(type->GetMember(4, none.out()), E_INVALIDARG);
    EXPECT_EQ(type->GetMember(-1, none.out()), E_INVALIDARG);
    EXPECT_EQ(type->Reserved(), E_NOTIMPL);
}

TEST_F(UdtMetadata, ATypeWithoutADescriptionOpensNoTypeObject)
{
    // Guards a type object (or a failure) where nothing is installed.
    Held<IUdtMetadata> type;
    EXPECT_EQ(open("Other.Type, Other", type), S_OK);
    EXPECT_EQ(type.p, nullptr);

    configure("");
    Held<IUdtMetadata> unconfigured;
    install(std::string(POINT_AQN) + ".udt", "member X 5 8\n");
    EXPECT_EQ(open(POINT_AQN, unconfigured), S_OK);
    EXPECT_EQ(unconfigured.p, nullptr);
}

TEST_F(UdtMetadata, NamesThatCouldLeaveTheFolderAreRefused)
{
    // Guards a server-chosen type name reading files outside the administrator's folder.
    vxtest::WriteText(settings_.dir().file("outside.udt"), "member Secret 202 10\n");
    for (const char* name : {"../outside", "a/../../outside", ".hidden", "", "..", "x\\y", "line\nbreak"}) {
        Held<IUdtMetadata> type;
        EXPECT_EQ(open(name, type), E_INVALIDARG) << name;
        EXPECT_EQ(type.p, nullptr);
        EXPECT_FALSE(vxtest::LastComError().empty());
    }
}

TEST_F(UdtMetadata, MalformedDescriptionsFailWithTheLineAtFault)
{
    // Guards a half-read or silently wrong type from a broken description.
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"member X five 8\n", "line 1"},
        {"member X 5 8\nmember Y 5\n", "line 2"},
        {"member X 5 99999999999\n", "line 1"},
        {"field X 5 8\n", "line 1"},
        {"member X 5 8 {\nmember Y 5 8\n", "not closed"},
        {"member X 5 8\n}\n", "line 2"},
    };
    for (const Case& c : cases) {
        install("Bad.udt", c.text);
        Held<IUdtMetadata> type;
        EXPECT_EQ(open("Bad", type), E_FAIL) << c.text;
        EXPECT_EQ(type.p, nullptr);
        EXPECT_NE(vxtest::LastComError().find(c.message), std::string::npos) << c.text;
    }
}

TEST_F(UdtMetadata, DescriptionsBeyondTheBoundsOrNotRegularFilesAreRefused)
{
    // Guards unbounded nesting, huge files and reads that block on special files.
    std::string deep;
    for (int i = 0; i <= udtmeta::MAX_DEPTH; ++i) deep += "member M" + std::to_string(i) + " 202 10 {\n";
    for (int i = 0; i <= udtmeta::MAX_DEPTH; ++i) deep += "}\n";
    install("Deep.udt", deep);
    std::string large;
    while (large.size() <= udtmeta::MAX_FILE_BYTES) large += "# padding padding padding padding padding\n";
    install("Large.udt", large);
    ASSERT_EQ(mkdir((folder_ + "/Folder.udt").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((folder_ + "/Pipe.udt").c_str(), 0600), 0);
    for (const char* name : {"Deep", "Large", "Folder", "Pipe"}) {
        Held<IUdtMetadata> type;
        EXPECT_EQ(open(name, type), E_FAIL) << name;
        EXPECT_EQ(type.p, nullptr);
        EXPECT_FALSE(vxtest::LastComError().empty()) << name;
    }
}

}  // namespace
