/*
 * Builds the simulator settings in three layers: the defaults, then the [Simulator] section of
 * DLLVexor.ini in the program folder, then the ORVO_SIM_* variables. Each later layer overrides
 * the earlier one key by key. Both sources go through apply, which matches keys case-insensitively
 * and keeps the previous value when a value fails to parse or is out of range.
 */
#include <orvo/drivers/sim/SimSettings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvo::drivers::sim {

namespace {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts only a whole trimmed decimal integer. An empty string, trailing text such as "12x", or
// an out-of-range value (errno set) fails.
bool toLong(const std::string& text, long& v) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtol(t.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool toDouble(const std::string& text, double& v) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

// One setting by its INI key name; values that do not parse are ignored.
void apply(const std::string& key, const std::string& value, SimSettings& s) {
    const std::string k = lower(key);
    long n = 0;
    double d = 0;
    if (k == "mode") {
        parseMode(value, s.mode);
    } else if (k == "rate") {
        if (toDouble(value, d) && d >= 0.0 && d <= 100000.0) s.rateHz = d;
    } else if (k == "fail") {
        Failure f;
        int after = 0;
        if (parseFailure(value, f, after)) {
            s.failure = f;
            s.failAfter = after;
        }
    } else if (k == "cols") {
        if (toLong(value, n) && n >= 0 && n <= 1024) s.cols = int(n);
    } else if (k == "rows") {
        if (toLong(value, n) && n >= 0 && n <= 1024) s.rows = int(n);
    } else if (k == "seed") {
        // Any parsed long is taken; a negative one wraps modulo 2^32 into the unsigned seed.
        if (toLong(value, n)) s.seed = uint32_t(n);
    } else if (k == "vpfull") {
        if (toLong(value, n) && n >= 1 && n <= 255) s.vpFull = int(n);
    } else if (k == "vp") {
        if (toLong(value, n) && n >= 0 && n <= 255) s.vp = int(n);
    } else if (k == "fenwapeak") {
        if (toLong(value, n) && n >= 0 && n <= 255) s.fenwaPeak = int(n);
    }
}

}  // namespace

// Empty or "none" clears the failure, and "init" takes no count. Otherwise the text must be
// "lost:<n>" or "gone:<n>" with 0 <= n <= INT_MAX, so "Gone: 5" gives Gone after 5. The value
// after is reset to 0 first, and apply commits only on true.
bool parseFailure(const std::string& text, Failure& failure, int& after) {
    const std::string t = lower(trim(text));
    after = 0;
    if (t.empty() || t == "none") {
        failure = Failure::None;
        return true;
    }
    if (t == "init") {
        failure = Failure::Init;
        return true;
    }
    const auto colon = t.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = t.substr(0, colon);
    long n = 0;
    if (!toLong(t.substr(colon + 1), n) || n < 0 || n > INT_MAX) return false;
    if (kind == "lost") failure = Failure::Lost;
    else if (kind == "gone") failure = Failure::Gone;
    else return false;
    after = int(n);
    return true;
}

std::string appDir() {
    std::string dir;
    if (const char* env = std::getenv("ORVO_APPDIR"); env && *env) {
        dir = env;
    } else {
        char buf[PATH_MAX];
        // readlink does not terminate the buffer, so its returned length bounds the copy. The last
        // '/' then splits off the executable name: "/a/b/prog" gives "/a/b".
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            dir.assign(buf, size_t(n));
            const auto slash = dir.rfind('/');
            dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
        } else {
            dir = ".";
        }
    }
    // The trailing '/' lets callers append a file name directly.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

void applyIniText(const std::string& text, SimSettings& s) {
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // A header turns inSection on only for [Simulator], in any case and with inner spaces
            // trimmed. Any other header, or one lacking ']', turns it off, so its keys are
            // skipped.
            inSection = close != std::string::npos && lower(trim(line.substr(1, close - 1))) == "simulator";
            continue;
        }
        if (!inSection) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits key from value, so a value may itself contain '='.
        apply(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), s);
    }
}

void applyEnvironment(SimSettings& s) {
    static const struct { const char* env; const char* key; } kVars[] = {
        {"ORVO_SIM_MODE", "Mode"},     {"ORVO_SIM_RATE", "Rate"},     {"ORVO_SIM_FAIL", "Fail"},
        {"ORVO_SIM_COLS", "Cols"},     {"ORVO_SIM_ROWS", "Rows"},     {"ORVO_SIM_SEED", "Seed"},
        {"ORVO_SIM_VPFULL", "VPFull"}, {"ORVO_SIM_VP", "VP"},         {"ORVO_SIM_FENWAPEAK", "FenwaPeak"},
    };
    for (const auto& v : kVars)
        if (const char* value = std::getenv(v.env)) apply(v.key, value, s);
}

SimSettings loadSimSettings() {
    SimSettings s;
    s.iniFile = appDir() + "DLLVexor.ini";
    std::ifstream f(s.iniFile, std::ios::binary);
    // A missing or unreadable file leaves the defaults. The environment is applied afterwards
    // either way.
    if (f) {
        std::ostringstream text;
        text << f.rdbuf();
        applyIniText(text.str(), s);
    }
    applyEnvironment(s);
    return s;
}

}  // namespace orvo::drivers::sim
