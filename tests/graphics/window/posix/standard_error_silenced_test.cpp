// The guard that silences standard error: writes go nowhere while it is held
// and to the old place after, and a standard error that was closed is closed
// again.
#include "graphics/window/posix/standard_error_silenced.hpp"

#include "graphics/window/file_identity.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace lsq::platform {
namespace {

using test::identity_of;

bool is_closed(int descriptor)
{
    return fcntl(descriptor, F_GETFD) < 0 && errno == EBADF;
}

void say(const std::string& text)
{
    ASSERT_EQ(::write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string contents(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "(cannot open " + path + ")";
    }
    for (int byte = 0; (byte = std::fgetc(file)) != EOF;) {
        text.push_back(static_cast<char>(byte));
    }
    static_cast<void>(std::fclose(file));
    return text;
}

// The test's own standard error comes back whatever a case did to it.
class StandardErrorSilencedTest : public testing::Test {
protected:
    void SetUp() override
    {
        original_ = dup(STDERR_FILENO);
        ASSERT_GE(original_, 0);
        char name[] = "/tmp/lsq-standard-error-XXXXXX";
        const int file = mkstemp(name);
        ASSERT_GE(file, 0);
        path_ = name;
        ASSERT_EQ(dup2(file, STDERR_FILENO), STDERR_FILENO);
        ::close(file);
    }

    void TearDown() override
    {
        if (original_ >= 0) {
            dup2(original_, STDERR_FILENO);
            ::close(original_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    int original_ = -1;
    std::string path_;
};

TEST_F(StandardErrorSilencedTest, WritesGoNowhereWhileHeldAndToTheOldPlaceAfter)
{
    say("before ");
    {
        const StandardErrorSilenced silenced;
        EXPECT_EQ(identity_of(STDERR_FILENO), identity_of("/dev/null"));
        say("held ");
    }
    EXPECT_EQ(identity_of(STDERR_FILENO), identity_of(path_.c_str()));
    say("after");
    EXPECT_EQ(contents(path_), "before after");
}

// Libraries write to descriptor 2 whether or not it is open: while held it
// is the null device, so that nothing they open lands there by chance, and
// afterwards it is closed as it was.
TEST_F(StandardErrorSilencedTest, AClosedStandardErrorIsClosedAgainAfter)
{
    ASSERT_EQ(::close(STDERR_FILENO), 0);
    {
        const StandardErrorSilenced silenced;
        EXPECT_EQ(identity_of(STDERR_FILENO), identity_of("/dev/null"));
    }
    EXPECT_TRUE(is_closed(STDERR_FILENO));
}

} // namespace
} // namespace lsq::platform
