#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::testkit {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file (creating folders) and returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;

  private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for the scope, restoring it after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A temporary agent home: ZORI_HOME, HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into it.
class TempHome {
  public:
    TempHome();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path zoriHome() const { return dir_.path() / "zori"; }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    ScopedEnv home_, zoriHome_, dataHome_, configHome_;
};

std::string fixturePath(const std::string& relative);
std::string readFixture(const std::string& relative);

} // namespace kestrune::testkit
