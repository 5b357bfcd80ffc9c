// The version resource of the plug-in file, as Windows reads it for the file's properties, against
// what the module itself tells the host: the same name, version and credit line, and the name the file
// ships under.
#include <windows.h>

#include <string>

#include "host/plugin_library.h"
#include "tests/plugin_fixture.h"

namespace {

using yptest::inWords;

using yptest::plugin;
using yptest::pluginPath;

// The size asked for with length -1 counts the closing null: "abc" gives 4, so four characters are
// made, filled, and cut back to three. When the conversion fails, size is 0, a single character is
// made, and the cut leaves an empty string instead of resizing below zero.
std::wstring wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring result(size > 0 ? static_cast<size_t>(size) : 1u, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), size);
    result.resize(result.size() - 1);
    return result;
}

std::string narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

// Loads the whole resource block into data before each test. fixed() and text() look values up in
// that block, and the pointers Windows gives them point into it, so data must stay unchanged while
// a result of fixed() is in use.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = wide(pluginPath());
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests do not run on
        // an empty block.
        ASSERT_GT(size, 0u) << inWords("the plug-in file has no version resource: its properties in Windows show no name or version");
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data())) << inWords("Windows cannot read the file's version resource");
    }

    const VS_FIXEDFILEINFO* fixed() {
        void* block = nullptr;
        UINT length = 0;
        // The query for the root, a single backslash, gives the fixed block. The length is checked
        // before the cast so that a shorter block is never read as the full structure; null then
        // tells the test there is none.
        if (!VerQueryValueW(data.data(), L"\\", &block, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(block);
    }

    // The string in the resource's first language and code page; empty when there is none.
    std::string text(const wchar_t* name) {
        struct Translation {
            WORD language, codePage;
        };
        void* block = nullptr;
        UINT length = 0;
        // The translation value is an array of language and code page pairs, four bytes each, with
        // the length in bytes. At least one whole pair must be there, and only the first is used.
        if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &block, &length) || length < sizeof(Translation))
            return {};
        const auto* translation = static_cast<const Translation*>(block);
        wchar_t query[128];
        // Strings are filed under language and code page as eight hex digits: 0x0409 with 0x04b0
        // and the name ProductName give \StringFileInfo\040904b0\ProductName. The zero padding
        // matters, as 409 without it would name another key.
        swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
        if (!VerQueryValueW(data.data(), query, &block, &length) || length == 0) return {};
        return narrow(static_cast<const wchar_t*>(block));
    }

    std::string data;
};

// A version is held in two 32-bit numbers of two 16-bit halves each: 0x00010004 is 1 and 4, hence
// 1.4, and a low number of 0 adds .0.0. A new release has to change these numbers together with
// the strings in the next test.
TEST_F(VersionResource, FixedVersionIsOnePointFourOfADll) {
    const VS_FIXEDFILEINFO* info = fixed();
    ASSERT_NE(info, nullptr) << inWords("the version resource has no fixed version block");
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu) << inWords("the version resource's fixed block has a wrong signature");
    EXPECT_EQ(info->dwFileVersionMS, 0x00010004u) << inWords("the file's version in its properties is not 1.4");
    EXPECT_EQ(info->dwFileVersionLS, 0u) << inWords("the file's version in its properties is not 1.4.0.0");
    EXPECT_EQ(info->dwProductVersionMS, 0x00010004u) << inWords("the product version in the file's properties is not 1.4");
    EXPECT_EQ(info->dwProductVersionLS, 0u) << inWords("the product version in the file's properties is not 1.4.0.0");
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL)) << inWords("the version resource does not call the file a DLL");
    // Only the flags whose bit is also set in the mask mean anything. Flags 0x01 under mask 0x3F
    // leave 1 and fail the check, while a bit outside the mask is ignored.
    EXPECT_EQ(info->dwFileFlags & info->dwFileFlagsMask, 0u) << inWords("the version resource marks the file as a debug, pre-release or patched build");
}

TEST_F(VersionResource, StringsMatchWhatTheModuleTellsTheHost) {
    yp::ModuleProperties props{};
    ASSERT_EQ(plugin().getModuleProperties(0, &props), 1) << inWords("getModuleProperties(0) did not answer 1");
    const std::string about = props.about;
    const size_t firstEnd = about.find('\n');
    // With no line end at all, firstEnd is npos, and npos + 1 wraps to 0. This search then starts
    // at the beginning and finds nothing either, so the one assertion on secondEnd covers both a
    // missing first and a missing second line end.
    const size_t secondEnd = about.find('\n', firstEnd + 1);
    ASSERT_NE(secondEnd, std::string::npos) << inWords("the about text has no credit line");
    const std::string firstLine = about.substr(0, firstEnd);
    // The line ends are left out on both sides: with them at 9 and 20, the credit line starts at
    // 10 and is 10 characters long.
    const std::string creditLine = about.substr(firstEnd + 1, secondEnd - firstEnd - 1);

    EXPECT_EQ(text(L"ProductName"), props.name) << inWords("the file's properties name the product \"", text(L"ProductName"),
                                                           "\", not the module's name");
    EXPECT_EQ(text(L"FileDescription"), props.name) << inWords("the file's properties describe it as \"", text(L"FileDescription"),
                                                               "\", not by the module's name");
    EXPECT_EQ(text(L"LegalCopyright"), creditLine) << inWords("the copyright in the file's properties is not the about text's credit line");
    EXPECT_EQ(text(L"Comments"), creditLine) << inWords("the comments in the file's properties are not the about text's credit line");
    // The two checks above only show that the resource and the module agree. This one fixes the
    // wording itself, so a change made to both of them still has to be made here.
    EXPECT_EQ(creditLine, "Copyright (c) 2026 the Yolta Pellora developers") << inWords("the about text's credit line is \"", creditLine, "\"");
    EXPECT_EQ(firstLine, std::string(props.name) + " v" + text(L"ProductVersion"))
        << inWords("the about text's first line is not the name and the version of the file's properties");
    EXPECT_EQ(text(L"ProductVersion"), "1.4") << inWords("the product version in the file's properties is \"", text(L"ProductVersion"), "\", not 1.4");
    EXPECT_EQ(text(L"FileVersion"), "1.4.0.0") << inWords("the file version in the file's properties is \"", text(L"FileVersion"), "\", not 1.4.0.0");
    // The name the file ships under, whatever the user has renamed it to.
    const std::string shipped = yphost::PluginLibrary::platformFileName();
    // A folder in front of the name is cut off at the last separator of either kind. Without one,
    // npos + 1 is 0 and the whole name is compared.
    EXPECT_EQ(text(L"OriginalFilename"), shipped.substr(shipped.find_last_of("\\/") + 1))
        << inWords("the file's properties give its original name as \"", text(L"OriginalFilename"), "\", not the name it ships under");
}

}  // namespace
