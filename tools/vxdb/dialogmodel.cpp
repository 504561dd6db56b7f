/*
 * Converts a logon dialog between three shapes: the driver's tree of DbProperty objects, the
 * Dialog model in memory and JSON. A description becomes a model page by page, the model is turned
 * back into a property tree for a request, and the driver's answer then edits the model in place
 * or is rendered as JSON. The model holds its own copies of texts and numbers, so a driver tree
 * may be freed once it has been read. Text values of controls are masked on their way to JSON
 * where they hold secrets, while the tree built for the driver carries them as they are.
 */
#include "dialogmodel.h"

#include <cstring>
#include <stdexcept>

#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "dbcommon/dbdllcommon.h"
#include "tamlib/strconv.h"

namespace vxdb {

namespace {

using json = nlohmann::ordered_json;
using TamLib500::EqualsNoCase;
using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

constexpr uint32_t PASSWORD_FLAG = 8;
// Its length is fixed, so the output doesn't show how long the secret is.
const char* const MASK = "********";

std::u16string Text(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

// Answers 0 for a value that is missing, multiple or unreadable, so callers can't tell those from
// a real 0 and take 0 as "none". Integers are copied bit by bit, which turns a signed -1 into
// 4294967295; other types go through their text, where "7" gives 7 and "" makes stoul throw and
// gives 0.
uint32_t NumberOf(const DbValue* value)
{
    if (!value || !value->hasSingleValue() || !value->payload) return 0;
    if (value->valueType == int32uValue || value->valueType == int32sValue) {
        uint32_t number = 0;
        std::memcpy(&number, value->payload, sizeof number);
        return number;
    }
    try {
        return static_cast<uint32_t>(std::stoul(ToUtf8(value->getStringValue().str())));
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<std::u16string> ListOf(const DbValue* value)
{
    std::vector<std::u16string> entries;
    if (!value || !value->hasMultipleValues() || !value->payload) return entries;
    const auto* list = static_cast<const DbValueList*>(value->payload);
    for (uint32_t i = 0; i < list->count && list->values; ++i)
        entries.push_back(list->values[i] ? list->values[i]->getStringValue().str() : std::u16string());
    return entries;
}

// Looks up one of the describing properties hung below a property; null when there are none or the
// name isn't among them. The result belongs to property and lasts no longer.
const DbProperty* Meta(const DbProperty& property, const char16_t* name)
{
    return property.subProperties ? property.subProperties->findProperty(name, 1, nullptr) : nullptr;
}

bool IsPage(const DbProperty& property)
{
    return Meta(property, u"PropInfo_Tab") || Meta(property, u"PropInfo_AdvanceTab");
}

DialogControl ControlFromProperty(const DbProperty& property)
{
    DialogControl control;
    control.name = Text(property.name);
    control.displayName = Text(property.displayName);
    control.isBoolean = property.type == booleanValue;
    control.flags = property.flags;
    if (property.value && property.value->hasSingleValue() && property.value->payload) {
        control.hasValue = true;
        if (control.isBoolean) control.flag = property.value->getBooleanValue(0) != 0;
        else control.text = property.value->getStringValue().str();
    }
    if (const DbProperty* kind = Meta(property, u"PropInfo_UiControlType")) control.kind = NumberOf(kind->value);
    if (const DbProperty* list = Meta(property, u"PropInfo_ListValues")) {
        // Set even when the list turns out empty, so that an offered but empty list is printed as
        // [] while a control without one has no "list" at all.
        control.hasList = true;
        control.list = ListOf(list->value);
    }
    if (const DbProperty* code = Meta(property, u"PropInfo_RequestHandler")) control.requestCode = NumberOf(code->value);
    if (const DbProperty* filter = Meta(property, u"PropInfo_FileBrowseFilter"))
        control.browseFilter = filter->value ? filter->value->getStringValue().str() : u"";
    return control;
}

json Utf8Json(const std::u16string& text) { return ToUtf8(text); }

// A text value as it may be printed: a whole secret masked, and the
// passwords inside a connection string it holds.
std::string Printable(const DialogControl& control, bool& secret)
{
    secret = control.isSecret();
    if (secret) return MASK;
    // secret is derived by comparing: if masking changed the text, something in it was a password.
    // A text that comes back unchanged is printed as it is, with secret false.
    const std::u16string masked = maskConnectionStringPasswords(TamLib500::SWCharString(control.text)).str();
    secret = masked != control.text;
    return ToUtf8(masked);
}

std::u16string JsonText(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return u"";
    if (!it->is_string()) throw std::runtime_error(std::string("\"") + name + "\" wants a text");
    return FromUtf8(it->get<std::string>());
}

// Fills gaps with defaults, so {"name": "X", "value": "y"} is enough for an enabled text control
// holding y. A value that is a number, a list or an object throws.
DialogControl ControlFromJson(const json& object)
{
    if (!object.is_object()) throw std::runtime_error("a control wants an object");
    DialogControl control;
    control.name = JsonText(object, "name");
    control.displayName = JsonText(object, "displayName");
    control.isBoolean = object.value("type", std::string("string")) == "boolean";
    control.flags = object.value("flags", 0u);
    control.kind = object.value("kind", 0u);
    control.requestCode = object.value("requestCode", 0u);
    control.browseFilter = JsonText(object, "browseFilter");
    control.enabled = object.value("enabled", true);
    const auto value = object.find("value");
    if (value != object.end() && !value->is_null()) {
        control.hasValue = true;
        if (value->is_boolean()) control.flag = value->get<bool>();
        else if (value->is_string()) control.text = FromUtf8(value->get<std::string>());
        else throw std::runtime_error("a control's value is a text or a boolean");
    }
    if (const auto list = object.find("list"); list != object.end() && list->is_array()) {
        control.hasList = true;
        for (const auto& entry : *list) control.list.push_back(FromUtf8(entry.get<std::string>()));
    }
    return control;
}

DbProperty* NewProperty(const std::u16string& name, const std::u16string& displayName, uint32_t type)
{
    auto* property = new DbProperty();
    property->name = duplicateWideString(name.c_str());
    property->displayName = duplicateWideString(displayName.c_str());
    property->type = type;
    return property;
}

// Ends the caller's ownership: the property is deleted as soon as it is added, so everything below
// it has to be in place before the call, and the pointer is dead afterwards.
void AddAndFree(DbPropertyCollection& collection, DbProperty* property)
{
    collection.addProperty(property);
    delete property;
}

DbProperty* ControlToRequest(const DialogControl& control)
{
    DbProperty* property = NewProperty(control.name, control.displayName, control.isBoolean ? booleanValue : stringValue);
    property->flags = control.flags;
    if (control.hasValue) {
        if (control.isBoolean) property->setBooleanValue(control.flag ? 1 : 0);
        else property->setStringValue(control.text.c_str());
    }
    return property;
}

}  // namespace

bool DialogControl::isSecret() const
{
    // Either sign is enough: flags of 12 contain the bit 8 and make a control secret, and one with
    // flags 0 is still secret when IsSecretPropertyName accepts its name.
    return (flags & PASSWORD_FLAG) != 0 || IsSecretPropertyName(TamLib500::SWCharString(name));
}

// Searches without regard to case, in order of precedence: useDsnDefaults, then names on all
// pages, then display names on all pages. So a control named "User" on the last page wins over one
// merely displayed as "User" on the first. The pointer goes into the dialog and is lost once that
// page's controls are replaced.
DialogControl* Dialog::findControl(const std::u16string& key)
{
    if (hasUseDsnDefaults && (EqualsNoCase(useDsnDefaults.name, key) || EqualsNoCase(useDsnDefaults.displayName, key)))
        return &useDsnDefaults;
    for (auto& page : pages)
        for (auto& control : page.controls)
            if (EqualsNoCase(control.name, key)) return &control;
    for (auto& page : pages)
        for (auto& control : page.controls)
            if (EqualsNoCase(control.displayName, key)) return &control;
    return nullptr;
}

// Unlike findControl, name and display name are compared in the same pass, so the first page that
// matches by either wins.
DialogPage* Dialog::findPage(const std::u16string& key)
{
    for (auto& page : pages)
        if (EqualsNoCase(page.name, key) || EqualsNoCase(page.displayName, key)) return &page;
    return nullptr;
}

std::vector<DialogControl> ControlsFromCollection(const DbPropertyCollection* collection)
{
    std::vector<DialogControl> controls;
    for (uint32_t i = 0; collection && collection->items && i < collection->count; ++i)
        if (collection->items[i]) controls.push_back(ControlFromProperty(*collection->items[i]));
    return controls;
}

DialogPage PageFromProperty(const DbProperty& property)
{
    DialogPage page;
    page.name = Text(property.name);
    page.displayName = Text(property.displayName);
    page.description = Text(property.description);
    if (const DbProperty* tab = Meta(property, u"PropInfo_Tab"))
        page.available = tab->value && tab->value->getBooleanValue(0) != 0;
    if (Meta(property, u"PropInfo_AdvanceTab")) page.advanced = true;
    if (const DbProperty* code = Meta(property, u"PropInfo_RequestHandler")) page.requestCode = NumberOf(code->value);
    if (const DbProperty* tab = Meta(property, u"PropInfo_TabProperties"))
        page.controls = ControlsFromCollection(tab->subProperties);
    return page;
}

// Sorts the top-level properties by name first, then by structure, then by type. The page test has
// to precede the boolean one, or a page of boolean type would be taken for useDsnDefaults; what
// fits no branch is dropped.
Dialog DialogFromDescription(const DbPropertyCollection& description)
{
    Dialog dialog;
    for (uint32_t i = 0; description.items && i < description.count; ++i) {
        const DbProperty* property = description.items[i];
        if (!property) continue;
        const std::u16string name = Text(property->name);
        if (name == u"PropInfo_DialogCaption") {
            dialog.caption = property->value ? property->value->getStringValue().str() : u"";
        } else if (name == u"PropInfo_ActivePage") {
            dialog.activePage = NumberOf(property->value);
        } else if (IsPage(*property)) {
            dialog.pages.push_back(PageFromProperty(*property));
        } else if (property->type == booleanValue) {
            dialog.useDsnDefaults = ControlFromProperty(*property);
            dialog.hasUseDsnDefaults = true;
        }
    }
    return dialog;
}

json ControlToJson(const DialogControl& control)
{
    json out = {{"name", Utf8Json(control.name)},
                {"displayName", Utf8Json(control.displayName)},
                {"type", control.isBoolean ? "boolean" : "string"},
                {"flags", control.flags}};
    // Three states stay distinct: null for no value, "" for an empty one, and the text or its mask
    // for the rest. An empty secret is therefore shown as "", not as a mask.
    if (!control.hasValue) out["value"] = nullptr;
    else if (control.isBoolean) out["value"] = control.flag;
    else if (control.text.empty()) out["value"] = "";
    else {
        bool secret = false;
        out["value"] = Printable(control, secret);
    }
    if (control.kind) out["kind"] = control.kind;
    if (control.hasList) {
        json list = json::array();
        for (const auto& entry : control.list) list.push_back(Utf8Json(entry));
        out["list"] = list;
    }
    if (control.requestCode) out["requestCode"] = control.requestCode;
    if (!control.browseFilter.empty()) out["browseFilter"] = Utf8Json(control.browseFilter);
    out["enabled"] = control.enabled;
    return out;
}

json PageToJson(const DialogPage& page)
{
    json controls = json::array();
    for (const auto& control : page.controls) controls.push_back(ControlToJson(control));
    json out = {{"name", Utf8Json(page.name)},
                {"displayName", Utf8Json(page.displayName)},
                {"description", Utf8Json(page.description)},
                {"advanced", page.advanced},
                {"available", page.available}};
    out["requestCode"] = page.requestCode ? json(page.requestCode) : json(nullptr);
    out["controls"] = controls;
    return out;
}

json DialogToJson(const Dialog& dialog)
{
    json pages = json::array();
    for (const auto& page : dialog.pages) pages.push_back(PageToJson(page));
    json out = {{"caption", Utf8Json(dialog.caption)}, {"activePage", dialog.activePage}, {"pages", pages}};
    if (dialog.hasUseDsnDefaults) out["useDsnDefaultProperties"] = ControlToJson(dialog.useDsnDefaults);
    return out;
}

Dialog DialogFromJson(const json& in)
{
    // The tests rely on their order: in is const, and indexing a const object by a key it lacks is
    // undefined in this JSON library.
    if (!in.is_object() || !in.contains("pages") || !in["pages"].is_array())
        throw std::runtime_error("the dialog wants an object with \"pages\"");
    Dialog dialog;
    dialog.caption = JsonText(in, "caption");
    dialog.activePage = in.value("activePage", 0u);
    for (const auto& pageJson : in["pages"]) {
        if (!pageJson.is_object()) throw std::runtime_error("a page wants an object");
        DialogPage page;
        page.name = JsonText(pageJson, "name");
        page.displayName = JsonText(pageJson, "displayName");
        page.description = JsonText(pageJson, "description");
        page.advanced = pageJson.value("advanced", false);
        page.available = pageJson.value("available", true);
        if (pageJson.contains("requestCode") && pageJson["requestCode"].is_number())
            page.requestCode = pageJson["requestCode"].get<uint32_t>();
        if (pageJson.contains("controls"))
            for (const auto& control : pageJson["controls"]) page.controls.push_back(ControlFromJson(control));
        dialog.pages.push_back(std::move(page));
    }
    if (in.contains("useDsnDefaultProperties")) {
        dialog.useDsnDefaults = ControlFromJson(in["useDsnDefaultProperties"]);
        dialog.hasUseDsnDefaults = true;
    }
    return dialog;
}

DbPropertyCollection* RequestFromDialog(const Dialog& dialog)
{
    auto* request = new DbPropertyCollection;
    for (const auto& page : dialog.pages) {
        DbProperty* pageProperty = NewProperty(page.name, page.displayName, unknownValue);
        DbProperty* tab = NewProperty(u"PropInfo_TabProperties", u"", unknownValue);
        tab->subProperties = new DbPropertyCollection;
        // An unavailable page goes out with an empty PropInfo_TabProperties, and disabled controls
        // are skipped: three controls with one disabled send two.
        if (page.available) {
            for (const auto& control : page.controls)
                if (control.enabled) AddAndFree(*tab->subProperties, ControlToRequest(control));
        }
        pageProperty->subProperties = new DbPropertyCollection;
        // Inner before outer, because AddAndFree deletes what it adds: the tab must be filled by
        // now, and the page must hold the tab before it is added itself.
        AddAndFree(*pageProperty->subProperties, tab);
        AddAndFree(*request, pageProperty);
    }
    if (dialog.hasUseDsnDefaults) AddAndFree(*request, ControlToRequest(dialog.useDsnDefaults));
    return request;
}

// Lists the enabled controls with a value on available pages. An empty text is left out, but a
// false boolean is kept as "0". Names aren't merged, so the same control on two pages is listed
// twice.
json LogonPropertiesToJson(const Dialog& dialog)
{
    json out = json::array();
    auto add = [&out](const DialogControl& control) {
        if (!control.enabled || !control.hasValue) return;
        if (!control.isBoolean && control.text.empty()) return;
        bool secret = false;
        const std::string value = control.isBoolean ? (control.flag ? "1" : "0") : Printable(control, secret);
        out.push_back({{"name", Utf8Json(control.name)}, {"value", value}, {"secret", secret}});
    };
    for (const auto& page : dialog.pages) {
        if (!page.available) continue;
        for (const auto& control : page.controls) add(control);
    }
    if (dialog.hasUseDsnDefaults) add(dialog.useDsnDefaults);
    return out;
}

namespace {

// Swaps in the driver's controls but keeps a secret already entered: a new secret control without
// a value takes the text of the old one of the same name, here compared with case. Other controls
// take the new state as it comes, so a value the driver leaves out is gone.
void ReplaceControls(DialogPage& page, std::vector<DialogControl> controls)
{
    for (auto& control : controls) {
        if (!control.isSecret() || control.hasValue) continue;
        for (const auto& old : page.controls)
            if (old.name == control.name && old.hasValue) control.hasValue = true, control.text = old.text;
    }
    page.controls = std::move(controls);
}

}  // namespace

// Applies the updates in the order they come, each on the dialog as the earlier ones left it; an
// update whose target or type is unknown changes nothing. Answers the indexes of the pages moved
// to, in order and with repeats.
std::vector<size_t> ApplyAnswer(Dialog& dialog, const DbPropertyCollection* answer)
{
    std::vector<size_t> movedTo;
    for (uint32_t i = 0; answer && answer->items && i < answer->count; ++i) {
        const DbProperty* entry = answer->items[i];
        if (!entry) continue;
        const std::u16string name = Text(entry->name);
        if (name == u"PropInfo_TabProperties") {
            // Such an entry names no page, so its controls go to the pages marked advanced.
            for (auto& page : dialog.pages)
                if (page.advanced) ReplaceControls(page, ControlsFromCollection(entry->subProperties));
            continue;
        }
        const DbProperty* type = Meta(*entry, u"PropInfo_UpdateMessageType");
        const DbProperty* to = Meta(*entry, u"PropInfo_UpdateToValue");
        // A missing value counts as false, so an update of type 2 or 3 without one makes the page
        // unavailable or the control disabled.
        const bool flag = to && to->value && to->value->getBooleanValue(0) != 0;
        DialogControl* control = dialog.findControl(name);
        DialogPage* page = dialog.findPage(name);
        switch (type ? NumberOf(type->value) : 0) {
        case 1:
            if (control) control->hasList = true, control->list = ListOf(to ? to->value : nullptr);
            break;
        case 2:
            if (page) page->available = flag;
            break;
        case 3:
            if (control) control->enabled = flag;
            break;
        case 4:
            if (page) {
                // Pointer distance gives the index, so a match on the third page stores 2; nothing
                // here resizes dialog.pages, which keeps page valid.
                dialog.activePage = static_cast<uint32_t>(page - dialog.pages.data());
                movedTo.push_back(dialog.activePage);
            }
            break;
        case 6:
            // Only the controls are taken from the page sent along; the dialog's page keeps its
            // name, availability and request code.
            if (page && to && to->subProperties && to->subProperties->count && to->subProperties->items[0])
                ReplaceControls(*page, PageFromProperty(*to->subProperties->items[0]).controls);
            break;
        case 7:
            if (page) page->outOfDate = true;
            break;
        default:
            break;
        }
    }
    return movedTo;
}

// Renders the answer alone, without looking at the dialog, so it also lists updates ApplyAnswer
// ignores, such as a type 5 or an unknown target. A null answer gives an empty "updates".
json AnswerToJson(const DbPropertyCollection* answer)
{
    json updates = json::array();
    json out = json::object();
    for (uint32_t i = 0; answer && answer->items && i < answer->count; ++i) {
        const DbProperty* entry = answer->items[i];
        if (!entry) continue;
        const std::u16string name = Text(entry->name);
        if (name == u"PropInfo_TabProperties") {
            json controls = json::array();
            for (const auto& control : ControlsFromCollection(entry->subProperties)) controls.push_back(ControlToJson(control));
            out["controls"] = controls;
            continue;
        }
        const DbProperty* type = Meta(*entry, u"PropInfo_UpdateMessageType");
        const DbProperty* to = Meta(*entry, u"PropInfo_UpdateToValue");
        const uint32_t messageType = type ? NumberOf(type->value) : 0;
        json update = {{"target", Utf8Json(name)}, {"type", messageType}};
        if (messageType == 1) {
            json list = json::array();
            for (const auto& text : ListOf(to ? to->value : nullptr)) list.push_back(Utf8Json(text));
            update["value"] = list;
        } else if (messageType == 6) {
            const DbProperty* page =
                to && to->subProperties && to->subProperties->count ? to->subProperties->items[0] : nullptr;
            update["value"] = page ? PageToJson(PageFromProperty(*page)) : json(nullptr);
        } else {
            // A missing value is shown as null here, where ApplyAnswer takes it as false.
            update["value"] = to && to->value ? json(to->value->getBooleanValue(0) != 0) : json(nullptr);
        }
        updates.push_back(update);
    }
    out["updates"] = updates;
    return out;
}

}  // namespace vxdb
