// A repository backend for tests: objects by the query text that selects
// them, files by object, contents by file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "repository/repository.h"

namespace vxtest {

// Tests fill the public maps and flags before the call under test, then read the recorded vectors
// to see what was asked and in which order.
class FakeRepository : public repository::RepositoryBackend {
public:
    std::u16string token = u"token-1";
    bool loggedOn = true;
    std::vector<bool> interactive;
    std::map<std::u16string, std::vector<std::u16string>> queries;
    std::map<std::u16string, std::vector<std::u16string>> files;
    std::map<std::u16string, std::string> contents;
    std::vector<std::u16string> queriesRun;
    std::vector<std::u16string> servicesQueried;

    void setInteractive(bool value) override { interactive.push_back(value); }
    HRESULT currentSession(std::u16string& logonToken) override
    {
        // S_FALSE passes SUCCEEDED(), so a caller has to compare with S_OK to notice the missing
        // session; logonToken is left untouched.
        if (!loggedOn) return S_FALSE;
        logonToken = token;
        return S_OK;
    }
    HRESULT findService(std::u16string_view server, std::u16string_view name) override
    {
        // Only this name on an empty server is found.
        return server.empty() && name == u"Vaultry" ? S_OK : E_FAIL;
    }
    // A query that selects nothing known is refused.
    HRESULT query(std::u16string_view service, std::u16string_view text, std::vector<std::u16string>& objects) override
    {
        // Recorded before the lookup, so refused queries are listed too, and both vectors stay in
        // step by index.
        servicesQueried.emplace_back(service);
        queriesRun.emplace_back(text);
        const auto it = queries.find(std::u16string(text));
        if (it == queries.end()) return E_INVALIDARG;
        objects = it->second;
        return S_OK;
    }
    HRESULT objectFiles(std::u16string_view object, std::vector<std::u16string>& out) override
    {
        // An unknown object gives no files and still S_OK; operator[] adds an empty entry for it
        // to the map.
        out = files[std::u16string(object)];
        return S_OK;
    }
    HRESULT readFile(std::u16string_view file, std::string& content) override
    {
        const auto it = contents.find(std::u16string(file));
        // A file without contents is reported as denied, which lets a test provoke a read failure
        // by leaving it out.
        if (it == contents.end()) return E_ACCESSDENIED;
        content = it->second;
        return S_OK;
    }
};

}  // namespace vxtest
