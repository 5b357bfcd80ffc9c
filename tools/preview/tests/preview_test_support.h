// Shared by the preview's tests: a scratch folder, and runs of the preview's entry point.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"
#include "tools/preview/cli/preview_app.h"

namespace yppreviewtest {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("yp-preview-test-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(path)) found.insert(entry.path().filename().string());
        return found;
    }

    fs::path path;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct RunResult {
    int code;
    std::string out, err;
};

// Runs the preview as main() does, with the plug-in under test as the default module.
inline RunResult runPreview(const std::vector<std::string>& args, const std::string& defaultModule = yptest::pluginPath(),
                            yppreview::RunContext context = {}) {
    std::ostringstream out, err;
    context.defaultModule = defaultModule;
    const int code = yppreview::runPreview(args, out, err, context);
    return {code, out.str(), err.str()};
}

}  // namespace yppreviewtest
