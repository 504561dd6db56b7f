// The logon dialog as a host keeps it while the user works it: built from the
// driver's description, shown as JSON, changed by the user's values and by the
// driver's update entries, and sent back as the request collection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vxdb_shared/dbproperty.h"

namespace vxdb {

struct DialogControl {
    std::u16string name, displayName;
    bool isBoolean = false;
    bool hasValue = false;
    std::u16string text;  // the value of a text control
    bool flag = false;    // the value of a boolean control
    uint32_t flags = 0;
    uint32_t kind = 0;
    bool hasList = false;
    std::vector<std::u16string> list;
    uint32_t requestCode = 0;
    std::u16string browseFilter;
    bool enabled = true;

    // Flag 8 or a name the connection-string masking treats as a secret.
    bool isSecret() const;
};

struct DialogPage {
    std::u16string name, displayName, description;
    bool advanced = false;  // "PropInfo_AdvanceTab" rather than "PropInfo_Tab"
    bool available = true;
    uint32_t requestCode = 0;
    bool outOfDate = false;
    std::vector<DialogControl> controls;
};

struct Dialog {
    std::u16string caption;
    std::vector<DialogPage> pages;
    DialogControl useDsnDefaults;
    bool hasUseDsnDefaults = false;
    uint32_t activePage = 0;

    // The control of that name or display name (ignoring case), or null.
    DialogControl* findControl(const std::u16string& name);
    DialogPage* findPage(const std::u16string& name);
};

// A page property of the description (its controls under "PropInfo_TabProperties").
DialogPage PageFromProperty(const DbProperty& property);
std::vector<DialogControl> ControlsFromCollection(const DbPropertyCollection* collection);
Dialog DialogFromDescription(const DbPropertyCollection& description);

// Secrets show as "********", and so do passwords inside a connection string
// that a value holds.
nlohmann::ordered_json ControlToJson(const DialogControl& control);
nlohmann::ordered_json PageToJson(const DialogPage& page);
nlohmann::ordered_json DialogToJson(const Dialog& dialog);
// The inverse of DialogToJson; throws std::runtime_error on a malformed text.
Dialog DialogFromJson(const nlohmann::ordered_json& json);

// The dialog's current values as the host sends them: every page with the
// values of its enabled controls (pages that are unavailable send none), and
// "Use DSN Default Properties". Made with the host's own record code, freed
// by the caller's delete.
DbPropertyCollection* RequestFromDialog(const Dialog& dialog);

// The logon properties the dialog now stands for, in page order: the
// non-empty values of enabled controls on available pages, booleans as "1"
// or "0", as [{"name", "value", "secret"}...] with every secret masked
// ("secret" is set where anything was).
nlohmann::ordered_json LogonPropertiesToJson(const Dialog& dialog);

// Applies an answer of DbHandleUIPropertyRequest as a host does: lists,
// availability, enabling, the page to move to, replaced pages (a secret the
// user typed stays: the driver never hands one back) and out-of-date marks.
// Answers the indexes of the pages the dialog moved to.
std::vector<size_t> ApplyAnswer(Dialog& dialog, const DbPropertyCollection* answer);

// An answer of DbHandleUIPropertyRequest as JSON: {"updates": [{"target",
// "type", "value"}...]} and, for the advanced page's request, "controls".
nlohmann::ordered_json AnswerToJson(const DbPropertyCollection* answer);

}  // namespace vxdb
