// Test settings: a private machine and user hive in a scratch directory, with
// the logger bound from the build's bin folder.
#pragma once

#include <stdlib.h>

#include <string>

#include "support/scratch.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/product.h"

namespace vxtest {

class TestSettings {
public:
    TestSettings()
    {
        setenv("VXDB_REGISTRY_MACHINE", machine_.c_str(), 1);
        setenv("VXDB_REGISTRY_USER", user_.c_str(), 1);
    }

    static std::string BinDir()
    {
        const char* dir = std::getenv("VX_BIN_DIR");
        return dir ? dir : ".";
    }

    // The product key's section with these "Name=Value" lines, in the
    // machine's hive or the user's.
    void writeProductKey(const std::string& lines, bool userHive = false)
    {
        WriteText(userHive ? user_ : machine_, "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) + "]\n" + lines);
    }
    // CommonFiles naming `folder`, and the logger's own values.
    void bindLogger(const std::string& folder, int level, bool asserts)
    {
        writeProductKey("CommonFiles=" + folder + "\nLoggerFile=" + logFile() + "\nLoggerLevel=" +
                        std::to_string(level) + "\nLoggerAsserts=" + (asserts ? "yes" : "no") + "\n");
    }

    std::string logFile() const { return dir_.file("trace.log"); }
    std::string log() const { return ReadText(logFile()); }
    const ScratchDir& dir() const { return dir_; }

private:
    ScratchDir dir_;
    std::string machine_ = dir_.file("machine.ini");
    std::string user_ = dir_.file("user.ini");
};

}  // namespace vxtest
