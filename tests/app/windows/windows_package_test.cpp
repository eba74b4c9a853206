// The Windows zip as a Windows user unpacks and reads it: its texts in
// Windows' line ends, LICENSE.txt whole (the licence texts its notices name
// are in it, not in a Debian system's files) and in a form that every
// Notepad shows right, accented names included.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace lsq::testing {
namespace {

// A member of the zip, as unzip gives it.
std::string member(const std::string& name)
{
    std::string text;
    FILE* pipe = popen(("unzip -p '" LSQ_WINDOWS_PACKAGE "' " + name + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, count);
    }
    static_cast<void>(pclose(pipe)); // An empty text says that it failed.
    return text;
}

// Where a line feed comes without a carriage return before it; npos if none.
std::size_t bare_line_feed(std::string_view text)
{
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', end + 1)) {
        if (end == 0 || text[end - 1] != '\r') {
            return end;
        }
    }
    return std::string_view::npos;
}

class WindowsPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(LSQ_WINDOWS_PACKAGE)) {
            GTEST_FAIL() << "cannot run: " LSQ_WINDOWS_PACKAGE " is missing (make windows builds it)";
        }
    }
};

TEST_F(WindowsPackage, TheTextsHaveWindowsLineEnds)
{
    for (const char* name : { "README.txt", "LICENSE.txt" }) {
        const std::string text = member(name);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(bare_line_feed(text), std::string::npos) << name;
        EXPECT_TRUE(text.ends_with("\r\n")) << name;
    }
}

// UTF-8 with a byte order mark, which Notepad before Windows 10's of 2019
// needs to read it as UTF-8 rather than in the ANSI code page.
TEST_F(WindowsPackage, LicenceIsUtf8WithAByteOrderMark)
{
    const std::string licence = member("LICENSE.txt");
    EXPECT_TRUE(licence.starts_with("\xef\xbb\xbflsqplot.exe is lsqplot")) << licence.substr(0, 40);
    EXPECT_NE(licence.find("Rico Sch\xc3\xbcller"), std::string::npos);
}

TEST_F(WindowsPackage, LicenceHoldsTheTextsItsNoticesName)
{
    const std::string licence = member("LICENSE.txt");
    ASSERT_FALSE(licence.empty());
    const std::size_t debian_path = licence.find("/usr/share/common-licenses");
    EXPECT_EQ(debian_path, std::string::npos)
        << licence.substr(debian_path > 200 ? debian_path - 200 : 0, 400);
    // Each text's title, then the part the notices send the reader to.
    struct Text {
        const char* title;
        const char* pointer;
    };
    for (const Text& text :
        { Text { "GNU GENERAL PUBLIC LICENSE\r\n                       Version 3, 29 June 2007",
              "License Version 3 is in part 3 of this file." },
            Text { "GNU GENERAL PUBLIC LICENSE\r\n                       Version 2, June 1991",
                "License Version 2 is in part 4 of this file." },
            Text { "GNU LIBRARY GENERAL PUBLIC LICENSE\r\n                       Version 2, June 1991",
                "License Version 2 is in part 5 of this file." },
            Text { "GNU LESSER GENERAL PUBLIC LICENSE\r\n                       Version 2.1, February 1999",
                "License Version 2.1 is in part 6 of this file." } }) {
        EXPECT_NE(licence.find(text.title), std::string::npos) << text.title;
        EXPECT_NE(licence.find(text.pointer), std::string::npos) << text.pointer;
    }
}

} // namespace
} // namespace lsq::testing
