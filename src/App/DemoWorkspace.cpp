/*
 * Seeds the folder shown in demo mode with a README and a small C++ source held here as string
 * literals. The folder's location comes from the application support directory and is only
 * computed; nothing is on disk until it is prepared, and preparing again restores a deleted file.
 */
#include "App/DemoWorkspace.hpp"

#include "Inference/Demo/DemoShowcase.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Files.hpp"

#include <system_error>

namespace kestrune::DemoWorkspace {

namespace {

void writeIfMissing(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    // When the check itself fails, the path counts as existing, so a file that cannot be examined
    // is not replaced.
    if (std::filesystem::exists(path, error) || error) {
        return;
    }
    try {
        writeFileAtomically(path, text);
    } catch (const std::system_error&) {
    }
}

} // namespace

std::string_view readmeText() {
    return "# Kestrune Demo Workspace\n"
           "\n"
           "Offline showcase for **Flathub screenshots**.\n"
           "Sessions, plans, subagents, and formatting are pre-seeded.";
}

std::string_view sampleSourceText() {
    return "#include <string>\n"
           "\n"
           "// Sample source for demo tools / screenshots.\n"
           "struct HelloKestrune {\n"
           "    static constexpr const char* greeting = \"Qt Quick \u00b7 Linux desktop \u00b7 Zori\";\n"
           "};\n";
}

std::filesystem::path folder(const ZoriPaths& paths) {
    return paths.appSupportDirectory() / DemoShowcase::workspaceFolderName;
}

void prepare(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    writeIfMissing(folder / readmeName, readmeText());
    // The sample lies in a subfolder, Sources, which is made before its file.
    std::filesystem::create_directories((folder / sampleSourcePath).parent_path(), ignored);
    writeIfMissing(folder / sampleSourcePath, sampleSourceText());
}

} // namespace kestrune::DemoWorkspace
