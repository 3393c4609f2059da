/*
 * Gives tests a private folder, scoped environment variables, a home built from both, and access
 * to fixture files. The folder and variable objects undo their work in their destructors, so
 * cleanup follows scope. Environment variables belong to the whole process, so objects that set
 * the same name must end in the reverse order of their creation.
 */
#include "support/TempDir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kestrune::testkit {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "kestrune-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it gets a writable copy with its own terminating
    // null.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // The iterator enters a folder only on the next increment, so the permissions are widened
        // before its contents are listed.
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file;
}

// A file that cannot be opened reads as an empty string, whereas readFixture throws.
std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied at once, since setenv may invalidate the pointer from getenv. A variable that was set
    // but empty comes back empty, not unset.
    if (const char* old = std::getenv(name_.c_str()))
        previous_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// dir_ is declared first, so its path exists before the variables are set, and they are restored
// before the folder is removed.
TempHome::TempHome()
    : home_("HOME", dir_.path().string()), zoriHome_("ZORI_HOME", (dir_.path() / "zori").string()),
      dataHome_("XDG_DATA_HOME", (dir_.path() / "data").string()),
      configHome_("XDG_CONFIG_HOME", (dir_.path() / "config").string()) {}

std::string fixturePath(const std::string& relative) {
    return std::string(KESTRUNE_FIXTURES_DIR) + "/" + relative;
}

std::string readFixture(const std::string& relative) {
    std::ifstream in(fixturePath(relative), std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + relative);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace kestrune::testkit
