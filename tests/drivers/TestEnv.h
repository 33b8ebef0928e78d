/*
 * Gives each driver test a private, empty settings environment. clearSimEnvironment unsets every
 * simulator variable the tests set. TempAppDir makes a unique temporary folder and points
 * ORVO_APPDIR at it while it lives, so writeIni's file is the one the settings loader finds; its
 * destructor drops the variable and deletes the folder.
 */
#pragma once
// Test helpers: a private program folder and a clean ORVO_SIM_* environment.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace drivers_test {

inline void clearSimEnvironment() {
    for (const char* v : {"ORVO_SIM_MODE", "ORVO_SIM_RATE", "ORVO_SIM_FAIL", "ORVO_SIM_COLS", "ORVO_SIM_ROWS",
                          "ORVO_SIM_SEED", "ORVO_SIM_VPFULL", "ORVO_SIM_VP", "ORVO_SIM_FENWAPEAK"})
        unsetenv(v);
}

class TempAppDir {
public:
    TempAppDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "orvo-drivers-XXXXXX").string();
        // If mkdtemp fails, path_ stays empty: ORVO_APPDIR is then set to an empty string and the
        // destructor deletes nothing.
        if (mkdtemp(templ.data())) path_ = templ;
        setenv("ORVO_APPDIR", path_.c_str(), 1);
    }
    ~TempAppDir() {
        unsetenv("ORVO_APPDIR");
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    void writeIni(const std::string& text) const {
        std::ofstream(path_ + "/DLLVexor.ini", std::ios::binary) << text;
    }

private:
    std::string path_;
};

}  // namespace drivers_test
