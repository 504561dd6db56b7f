// Keeping the secrets of a logon out of trace lines and error records: the
// masking of secret values in connection strings, and the secrets that error
// records made during a logon must not show.
#pragma once

#include "ado/adologoninfo.h"
#include "tamlib/SWCharString.h"

// The text with the value of every key whose name holds a secret word
// (IsSecretPropertyName) replaced by the one mask (makeAsteriskString), whose
// length says nothing of the value's, at any depth:
// values in quotes or ODBC braces are read as nested connection strings too.
// A value in single or double quotes ends at its closing quote (a doubled
// quote stays inside), an ODBC braced value at its closing "}" ("}}" stays
// inside), and both keep their delimiters; an unquoted value runs to the next
// ";" behind its first character that no brace holds. Where these readings
// and the providers' own could differ, the longer run is masked.
TamLib500::SWCharString maskConnectionStringPasswords(const TamLib500::SWCharString& text);

// The text without the items (key, value and their ";") of the keys that
// maskConnectionStringPasswords would mask, at any depth: for showing a value
// that is handed back, where a mask would come back as the secret.
TamLib500::SWCharString RemoveConnectionStringSecrets(const TamLib500::SWCharString& text);

// Appends the values of the secret keys of `text`, as a provider reads them
// (quotes and braces undone), nested strings included; empty values are left
// out.
void CollectConnectionStringSecrets(const TamLib500::SWCharString& text,
                                    TamLib500::SIArray<TamLib500::SWCharString>& secrets);

// Every secret a logon with this record and connection string can hand a
// provider: the record's passwords, token and secret additional properties,
// and the secret values of the connection string.
TamLib500::SIArray<TamLib500::SWCharString> LogonSecrets(const DbAdoLogonInfo& info,
                                                         const TamLib500::SWCharString& connectString);

// While one lives, every error record that this thread makes (and its trace
// line) has the given secrets and the secret values of connection strings in
// its text masked, each run by one mask. Scopes nest; the list must outlive the scope.
class DbSecretScope {
public:
    explicit DbSecretScope(const TamLib500::SIArray<TamLib500::SWCharString>& secrets);
    ~DbSecretScope();
    DbSecretScope(const DbSecretScope&) = delete;
    DbSecretScope& operator=(const DbSecretScope&) = delete;

private:
    const TamLib500::SIArray<TamLib500::SWCharString>* previous_;
};

// The text of an error record as the current scope lets it be shown; the text
// itself outside any scope.
TamLib500::SWCharString MaskErrorText(const TamLib500::SWCharString& text);
