#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace kestrune::testkit {

// Puts the process under German number formats ("12,5") for the life of the object, as Qt does
// for a user whose locale is German. The locale is made from glibc's sources (package locales)
// into a private folder, so the machine needs no generated locales.
class CommaDecimalLocale {
  public:
    CommaDecimalLocale()
        : folder_(std::filesystem::temp_directory_path() /
                  ("kestrune-locale-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
        const std::string make =
            "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        made_ = std::system(make.c_str()) == 0;
        ::setenv("LOCPATH", folder_.c_str(), 1);
        made_ = made_ && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaDecimalLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Whether the locale is in force; a test asserts this before trusting what it sees.
    bool active() const { return made_; }

  private:
    std::filesystem::path folder_;
    bool made_ = false;
};

} // namespace kestrune::testkit
